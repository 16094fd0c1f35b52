/*
 * Tests String, the Printf type that formats into one, and StringTokenizer. Every text result goes
 * through expectText, which checks that length, terminator and contents agree. Cases cover null
 * and empty input, integer limits, deep copies and self-assignment, clamped substring bounds,
 * searching, trimming, letter-only lowercasing, clamped toInt results, formatting of any length,
 * and tokenizing that keeps empty tokens and lets each call choose its delimiters.
 */
#include "Stringcls.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using String::Printf;
using String::StringTokenizer;
using Text = String::String;

namespace {

// Length, terminator and contents agree: the buffer holds length + 1 bytes ending in a zero.
void expectText(const Text& actual, const std::string& expected)
{
    // strlen differing from length() would show an embedded zero or a stored length that is wrong.
    EXPECT_EQ(actual.length(), static_cast<int32_t>(expected.size()));
    ASSERT_NE(actual.c_str(), nullptr);
    EXPECT_EQ(std::strlen(actual.c_str()), expected.size());
    EXPECT_EQ(std::string(actual.c_str()), expected);
}

} // namespace

TEST(StringTest, EmptyStringHasLengthZeroAndATerminator)
{
    expectText(Text(), "");
    expectText(Text(""), "");
    // A null pointer gives the same empty text as "".
    expectText(Text(static_cast<const char*>(nullptr)), "");
}

TEST(StringTest, BuildingFromCharactersStopsAtTheFirstZero)
{
    const char withZero[] = {'a', 'b', 0, 'c', 'd', 0};
    // Everything after the first zero is dropped, so the result is "ab" with length 2.
    expectText(Text(withZero), "ab");
}

// INT32_MIN must come out whole: negating it within 32 bits before printing the digits would
// overflow. Appending an integer with + writes the same decimal form.
TEST(StringTest, IntegersGiveTheirDecimalForm)
{
    const struct {
        int32_t number;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {115200, "115200"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectText(Text(c.number), c.text);
        expectText(Text("x") + c.number, std::string("x") + c.text);
    }
}

TEST(StringTest, CopiesAreDeep)
{
    // Different c_str() pointers show that each copy has its own buffer, so changing the copy
    // leaves the original as it was.
    Text original("settings");
    Text copy(original);
    EXPECT_NE(copy.c_str(), original.c_str());
    copy = "changed";
    expectText(original, "settings");
    expectText(copy, "changed");

    Text assigned;
    assigned = original;
    EXPECT_NE(assigned.c_str(), original.c_str());
    expectText(assigned, "settings");
}

TEST(StringTest, SelfAssignmentLeavesTheTextUnchanged)
{
    Text text("port 1");
    Text& alias = text;
    text = alias;
    expectText(text, "port 1");
    // Assigning the object's own c_str() must copy the text before the old buffer is released, or
    // the result would read freed memory.
    text = alias.c_str();
    expectText(text, "port 1");
}

TEST(StringTest, ComparisonIsExactAndCaseSensitive)
{
    const Text recent("Recent");
    EXPECT_TRUE(recent == "Recent");
    EXPECT_TRUE(recent == Text("Recent"));
    EXPECT_FALSE(recent == "recent");
    EXPECT_TRUE(recent != "recent");
    EXPECT_TRUE(recent != Text("Recen"));
    EXPECT_TRUE(recent != "Recent ");
    EXPECT_TRUE(Text() == "");
    // A null pointer compares equal to an empty String.
    EXPECT_TRUE(Text() == static_cast<const char*>(nullptr));
}

TEST(StringTest, ConcatenationLeavesItsOperandsUnchanged)
{
    const Text left("Lorvex ");
    const Text right("Quelt");
    expectText(left + right, "Lorvex Quelt");
    expectText(left + "Quelt", "Lorvex Quelt");
    expectText("Lorvex " + right, "Lorvex Quelt");
    expectText(right + '!', "Quelt!");
    expectText(right + -12, "Quelt-12");
    expectText(left, "Lorvex ");
    expectText(right, "Quelt");
    expectText(Text() + Text(), "");
}

TEST(StringTest, AppendingTheZeroCharacterAppendsNothing)
{
    const Text text("abc");
    // + '\0' appends nothing and the length stays 3, which matches how a text ends at its first
    // zero.
    EXPECT_TRUE(text + '\0' == text);
    expectText(text + '\0', "abc");
}

TEST(StringTest, SubstringCutsAtTheBounds)
{
    const struct {
        const char* text;
        int32_t from;
        int32_t to;
        const char* expected;
    } cases[] = {
        {"abcdef", 1, 4, "bcd"},      {"abcdef", 0, 6, "abcdef"},  {"abcdef", 3, 2, ""},      {"abcdef", 3, 3, ""},
        {"abcdef", 6, 8, ""},         {"abcdef", 9, -1, ""},       {"", 0, -1, ""},           {"", 0, 5, ""},
        {"abcdef", -5, 2, "ab"},      {"abcdef", 2, 1000, "cdef"}, {"abcdef", 2, -1, "cdef"}, {"abcdef", 5, -7, "f"},
        {"abcdef", -1, -1, "abcdef"},
    };
    // substring takes [from, to). A negative from becomes 0: -5,2 gives "ab". A negative or
    // too-large to means the end: 2,-1 gives "cdef" and 5,-7 gives "f". from at or past to, or
    // past the end, gives "". substring(-3) is the whole text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " [" + std::to_string(c.from) + "," + std::to_string(c.to) + ")");
        expectText(Text(c.text).substring(c.from, c.to), c.expected);
    }
    expectText(Text("abcdef").substring(4), "ef");
    expectText(Text("abcdef").substring(6), "");
    expectText(Text("abcdef").substring(-3), "abcdef");
}

TEST(StringTest, IndexOfAndLastIndexOf)
{
    const struct {
        const char* text;
        const char* search;
        int32_t first;
        int32_t last;
    } cases[] = {
        {"abcabc", "bc", 1, 4}, {"abcabc", "", 0, 6}, {"", "", 0, 0},       {"abc", "abcd", -1, -1},
        {"", "a", -1, -1},      {"abc", "x", -1, -1}, {"a.b.c", ".", 1, 3}, {"xyz", "x", 0, 0},
        {"xyzx", "x", 0, 3},    {"abc", "abc", 0, 0}, {"aaa", "aa", 0, 1},  {"FlashInd 1024", "Ind", 5, 5},
    };
    // An empty search is found at 0 first and at the length last: 0 and 6 for "abcabc". Matches
    // may overlap: "aa" in "aaa" is last at 1. A search longer than the text gives -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' / '" + c.search + "'");
        EXPECT_EQ(Text(c.text).indexOf(c.search), c.first);
        EXPECT_EQ(Text(c.text).lastIndexOf(c.search), c.last);
    }
}

TEST(StringTest, StartsWithAndEndsWith)
{
    const struct {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
    } cases[] = {
        {"[Recent]", "[", true, false}, {"[Recent]", "]", false, true}, {"abc", "", true, true},
        {"", "", true, true},           {"", "a", false, false},        {"ab", "abc", false, false},
        {"ab", "zab", false, false},    {"abc", "abc", true, true},     {"abc", "ABC", false, false},
    };
    // An empty affix both starts and ends any text. A longer affix never does, and case must
    // match.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' / '" + c.affix + "'");
        EXPECT_EQ(Text(c.text).startsWith(c.affix), c.starts);
        EXPECT_EQ(Text(c.text).endsWith(c.affix), c.ends);
    }
}

TEST(StringTest, TrimRemovesOnlyTheLeadingAndTrailingRuns)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  key = value \r\n", "key = value"},
        {" \t\r\n \r\n\t", ""},
        {"", ""},
        {"a", "a"},
        {"\ta b\tc\n", "a b\tc"},
        {"\n\nx", "x"},
        {"x  ", "x"},
    };
    // Without a set, spaces, tabs, CR and LF are removed only from the ends. The tab inside "a
    // b\tc" stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectText(Text(c.text).trim(), c.expected);
    }
}

TEST(StringTest, TrimWithAGivenSet)
{
    // Only characters in the set are removed, only at the ends. An empty set removes nothing, and
    // a set of just a space leaves the leading tab.
    expectText(Text("xxaxyby").trim("xy"), "axyb");
    expectText(Text("xyxy").trim("xy"), "");
    expectText(Text("  a  ").trim(""), "  a  ");
    expectText(Text("00120").trim("0"), "12");
    expectText(Text(" \tv ").trim(" "), "\tv");
}

TEST(StringTest, ToLowerCaseChangesOnlyAToZ)
{
    const char mixed[] = "AbZ09[@]`{~\x80\xC4\xD6\xFF";
    const char lower[] = "abz09[@]`{~\x80\xC4\xD6\xFF";
    // Only A to Z change. The punctuation just before and after the letters in ASCII, and bytes
    // from 0x80 up, stay as they are. The result is a new String; the const original keeps its
    // case.
    expectText(Text(mixed).toLowerCase(), lower);
    expectText(Text("TRUE").toLowerCase(), "true");
    expectText(Text().toLowerCase(), "");
    const Text original("ABC");
    original.toLowerCase();
    expectText(original, "ABC");
}

TEST(StringTest, ToIntReadsTheLeadingDecimalNumber)
{
    const struct {
        const char* text;
        int32_t number;
    } cases[] = {
        {"42", 42},
        {"  -17", -17},
        {"\t+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {" - 3", 0},
        {"0x1F", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    // Leading whitespace is skipped, then one optional sign, then digits up to the first
    // non-digit. A sign must be followed directly by a digit, so " - 3" gives 0. "0x1F" stops
    // after the 0. Values beyond the 32-bit range are clamped to INT32_MAX or INT32_MIN.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.text).toInt(), c.number);
    }
}

TEST(PrintfTest, FormatsTheProgramsConversions)
{
    // Formats like printf. %% gives one percent sign, and %.1lf rounds 12.34 to 12.3.
    expectText(Printf("%X", 0xBEEFu), "BEEF");
    expectText(Printf("%d", -42), "-42");
    expectText(Printf("%s=%s", "LastPort", "2"), "LastPort=2");
    expectText(Printf("%.1lf%%", 12.34), "12.3%");
    expectText(Printf("%.1lf%%", 100.0), "100.0%");
    expectText(Printf("%s", ""), "");
    expectText(Printf("plain"), "plain");
}

TEST(PrintfTest, LongTextIsNeverCut)
{
    const std::string block(5000, 'a');
    // Two 5000-character arguments give all 10003 characters. A result of exactly 4096 characters
    // is kept whole as well.
    const Printf formatted("<%s|%s>", block.c_str(), block.c_str());
    expectText(formatted, "<" + block + "|" + block + ">");

    const std::string exact(4096, 'b');
    expectText(Printf("%s", exact.c_str()), exact);
}

TEST(PrintfTest, IsAStringThatCopiesLikeOne)
{
    const Printf formatted("%d-%d", 1, 2);
    // A Printf converts to a String by copy, and assigning a new Printf leaves the first one
    // unchanged.
    Text copy(formatted);
    expectText(copy, "1-2");
    copy = Printf("%s", "x");
    expectText(copy, "x");
    expectText(formatted, "1-2");
}

TEST(PrintfTest, AZeroCharacterEndsTheText)
{
    // %c with 0 puts a zero into the output, and the text ends there, so the length agrees with
    // strlen.
    expectText(Printf("ab%ccd", 0), "ab");
}

TEST(StringTokenizerTest, SplitsAtEveryDelimiterKeepingEmptyTokens)
{
    const struct {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"1;2;;", ";", {"1", "2", "", ""}},
        {"", ";", {""}},
        {";a", ";", {"", "a"}},
        {"a;", ";", {"a", ""}},
        {"abc", ";", {"abc"}},
        {"a,b c", ", ", {"a", "b", "c"}},
        {"a, b", ", ", {"a", "", "b"}},
        {"0x10 0x20", "", {"0x10 0x20"}},
        {";;", ";", {"", "", ""}},
    };
    // Each delimiter character ends a token, and neighbouring delimiters give an empty token:
    // "1;2;;" gives four tokens. An empty delimiter set keeps the whole text as one token. The
    // guard stops a tokenizer that never runs out, and after the last token nextToken gives "".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' at '" + c.delimiters + "'");
        StringTokenizer tokenizer(c.text, c.delimiters);
        std::vector<std::string> tokens;
        for (int guard = 0; tokenizer.hasMoreTokens() && guard < 100; ++guard)
            tokens.emplace_back(tokenizer.nextToken().c_str());
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_FALSE(tokenizer.hasMoreTokens());
        expectText(tokenizer.nextToken(), "");
    }
}

TEST(StringTokenizerTest, HasMoreTokensRightAfterConstructionEvenForEmptyText)
{
    // Empty text still yields one empty token before hasMoreTokens turns false.
    StringTokenizer tokenizer("", ";");
    EXPECT_TRUE(tokenizer.hasMoreTokens());
    expectText(tokenizer.nextToken(), "");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
}

TEST(StringTokenizerTest, ADelimiterAtTheEndLeavesOneMoreEmptyToken)
{
    // A delimiter at the end leaves one more, empty token.
    StringTokenizer tokenizer("k;", ";");
    expectText(tokenizer.nextToken(), "k");
    EXPECT_TRUE(tokenizer.hasMoreTokens());
    expectText(tokenizer.nextToken(), "");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
}

TEST(StringTokenizerTest, EachCallMayUseItsOwnDelimiters)
{
    // Delimiters passed to nextToken apply to that call only. After "," the next plain call splits
    // at ";" again, giving "b" and not "b;c".
    StringTokenizer tokenizer("key=a,b;c", ";");
    expectText(tokenizer.nextToken("="), "key");
    expectText(tokenizer.nextToken(","), "a");
    expectText(tokenizer.nextToken(), "b");
    expectText(tokenizer.nextToken(), "c");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
}
