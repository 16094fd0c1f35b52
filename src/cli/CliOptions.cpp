/*
 * Parses the program's arguments with CLI11 into a CliOptions. Global options (--port,
 * --all-ports, --clserial-path, --json, --trace) come first, then the six subcommands, each with
 * its own options. update, defpix and history all write their positional FILE into the same field.
 * That is safe because exactly one subcommand is parsed. parseCommandLine returns an exit status
 * when the program should stop at once (help, version or a usage error), and nothing when it
 * should go on with options.command set.
 */
#include "CliOptions.h"

#include "ExitStatus.h"
#include "Product.h"

#include <CLI/CLI.hpp>

#include <cctype>

namespace {

// Printed as the help footer, so the codes listed here must stay in step with ExitStatus and with
// whatever sets them.
const char* const exitStatusHelp = R"(Exit status:
  0  success
  1  usage error
  2  no grabber available, or no such port
  3  no camera found, or can not establish connection to camera
  4  no valid camera found, or --dry-run refused the image
  5  the update ended with any status but "done", or defpix ended with
     "file not found", "file open failed" or "Exception caught"
  6  standard output could not be written (the command itself went on)
  7  update --confirm: the camera did not answer after its restart, or
     answered with another serial number or model ("unconfirmed")
  8  update --expect-version: the camera runs another firmware version
  9  update: the image's SHA-256 differs from --sha256 or from FILE.sha256,
     or FILE.sha256 is no checksum file; nothing was written
 10  the update record cannot be written or is the image itself (update),
     or cannot be read (history)
130  interrupted (Ctrl-C or a termination request)

With several ports the status is that of the worst outcome: the highest
number any port ended with.)";

// An empty value (a script's unset variable) must not quietly mean a default.
CLI::Validator nonEmpty(const std::string& what)
{
    // CLI11 treats an empty returned string as success and any other string as the error message
    // shown to the user.
    return CLI::Validator(
        [what](const std::string& value) { return value.empty() ? what + " must not be empty" : std::string(); }, "",
        "non-empty");
}

// Sixty-four hexadecimal digits, in either case.
std::string sha256Text(const std::string& value)
{
    // The length is checked first, so a value of the wrong length fails whatever its characters;
    // the cast to unsigned char keeps isxdigit defined for bytes above 127.
    bool hex = value.size() == 64;
    for (const char character : value)
        hex = hex && std::isxdigit(static_cast<unsigned char>(character));
    return hex ? "" : "the SHA-256 is 64 hexadecimal digits";
}

} // namespace

std::optional<int> parseCommandLine(int argc, const char* const* argv, CliOptions& options)
{
    CLI::App app("Updates the firmware of a Lorvex Quelt camera through the Camera Link serial API.",
                 "quelt-fwupgrade");
    // Only changes how the help names the subcommand placeholder.
    app.get_formatter()->label("SUBCOMMAND", "COMMAND [ARG]");
    app.footer(exitStatusHelp);
    app.set_version_flag("--version", QUELT_VERSION);
    // Exactly one subcommand: none, or two, is a usage error, which is why the command chain below
    // may take update as the remaining case.
    app.require_subcommand(1);
    // Lets global options such as --port also be given after the subcommand name, because the
    // subcommand passes options it does not know back up to the main app.
    app.fallthrough();
    // With extra arguments refused, each --port takes a single value, so several ports need the
    // option repeated; an empty value is refused instead of meaning the first port.
    CLI::Option* port = app.add_option("--port", options.ports,
                                       "The port: its display name, exact, or its index (default: the first);\n"
                                       "update takes it more than once and updates those cameras side by side")
                            ->allow_extra_args(false)
                            ->check(nonEmpty("PORT"));
    // --all-ports together with any --port is a usage error.
    app.add_flag("--all-ports", options.allPorts, "update: every port, side by side")->excludes(port);
    app.add_option("--clserial-path", options.clserialPath,
                   "Directory of the Camera Link serial libraries (default: the platform's CLSERIALPATH)");
    app.add_flag("--json", options.json, "One JSON object per line on standard output");
    app.add_flag("--trace", options.trace, "Log lines and every byte on the port to standard error");

    CLI::App* ports = app.add_subcommand("ports", "List the ports: <index>: <display name>");
    CLI::App* check = app.add_subcommand("check", "Show the camera: <model> SN <serial> Firmware <version>");
    CLI::App* update = app.add_subcommand("update", "Write the firmware image FILE into the camera");
    update->add_option("FILE", options.file, "The firmware image (*.bin)")->required()->check(nonEmpty("FILE"));
    update->add_flag("--dry-run", options.dryRun,
                     "Only read each camera and check the image: primary, secondary or invalid_file");
    update->add_flag("--confirm", options.confirm,
                     "After \"done\", read the camera again once it has restarted and report\n"
                     "\"firmware <before> → <after>\"; another serial number or no answer is a failure");
    CLI::Option* confirmTimeout = update
                                      ->add_option("--confirm-timeout", options.confirmTimeoutSeconds,
                                                   "With --confirm (implied): how long the camera may "
                                                   "take to answer after\n"
                                                   "its restart, in seconds (default 30)")
                                      ->check(CLI::Range(1u, 3600u));
    update
        ->add_option("--expect-version", options.expectVersion,
                     "With --confirm (implied): any firmware version but V is a failure")
        ->check(nonEmpty("V"));
    update
        ->add_option("--sha256", options.sha256,
                     "Refuse an image whose SHA-256 is not HEX, before any "
                     "camera is opened;\n"
                     "FILE.sha256 (as sha256sum writes it), when it exists, "
                     "must agree too")
        ->check(sha256Text);
    update
        ->add_option("--record", options.recordFile,
                     "Append one JSON line per camera to this update record\n"
                     "(default: [Record] File= in LorvexQueltFirmwareUpgrade.ini)")
        ->check(nonEmpty("RECORD"));
    CLI::App* defpix = app.add_subcommand(
        "defpix", "Upload the defect pixel map FILE: one \"x: X, y: Y, type: T\" line per entry (takes 6 s)");
    defpix->add_option("FILE", options.file, "The defect pixel map (*.txt): x;y;type lines")
        ->required()
        ->check(nonEmpty("FILE"));
    defpix->add_flag("--dry-run", options.dryRun,
                     "Only read the map: each entry with the register and value it would write;\n"
                     "opens no port");
    CLI::App* console = app.add_subcommand(
        "console", "Send each line of standard input to the camera and show every byte it sends back;\n"
                   "\"!reset\" restarts the camera (vc8f3), \"!mastercode\" unlocks its service registers\n"
                   "(master code from LorvexQueltFirmwareUpgrade.ini) and shows model and frame rates");

    CLI::App* history = app.add_subcommand(
        "history", "Show the update record FILE as a table, newest last (--json: its lines as they are)");
    history->add_option("FILE", options.file, "The record (default: [Record] File= in LorvexQueltFirmwareUpgrade.ini)");
    history->add_option("--serial", options.serial, "Only the updates of the camera with this serial number");

    for (CLI::App* command : {ports, check, update, defpix, console, history})
        command->group("Commands");

    // On a ParseError, CLI11's exit prints the help, the version or the error message. It returns
    // 0 for --help and --version and nonzero for real errors, and the two cases are mapped here to
    // Success or Usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int cliStatus = app.exit(error);
        return cliStatus == 0 ? static_cast<int>(ExitStatus::Success) : static_cast<int>(ExitStatus::Usage);
    }
    // No else branch has to handle the case where nothing was parsed, because
    // require_subcommand(1) has already turned that into a usage error.
    if (ports->parsed())
        options.command = CliOptions::Command::Ports;
    else if (check->parsed())
        options.command = CliOptions::Command::Check;
    else if (defpix->parsed())
        options.command = CliOptions::Command::Defpix;
    else if (console->parsed())
        options.command = CliOptions::Command::Console;
    else if (history->parsed())
        options.command = CliOptions::Command::History;
    else
        options.command = CliOptions::Command::Update;
    // Asking how long to wait for the answer, or which version it must name,
    // asks for it.
    if (!options.expectVersion.empty() || confirmTimeout->count() > 0)
        options.confirm = true;
    // No status means the caller goes on and runs options.command.
    return std::nullopt;
}
