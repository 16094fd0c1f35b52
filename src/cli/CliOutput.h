// Where results and diagnostics go: data on standard output, as text or as one
// JSON object per line; the window's error texts on standard error.
#pragma once

#include "ExitStatus.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

struct CameraIdentity;

// One JSON object on one line, flushed so that a reader sees it at once.
void writeJsonLine(std::ostream& out, const nlohmann::ordered_json& object);

// The camera's model, serial number and firmware, as every command's JSON names them.
nlohmann::ordered_json identityDetails(const CameraIdentity& identity);

class CliOutput {
public:
    CliOutput(std::ostream& out, std::ostream& err, bool json) : out(out), err(err), json(json) {}

    bool isJson() const { return json; }
    std::ostream& dataStream() { return out; }
    std::ostream& errorStream() { return err; }

    // A line of data; JSON output carries its data in the result instead.
    void text(const std::string& line);
    // A line of data that JSON output carries as an object of its own.
    void item(const std::string& line, const nlohmann::ordered_json& object);
    // Bytes from the camera as they came, flushed; in JSON a "received" object.
    void received(const std::string& bytes);
    // A failure the command goes on after, on standard error.
    void error(const std::string& line);

    // Ends the command: the result object in JSON, the message on standard
    // error on failure. Returns the exit status as a number.
    int finish(ExitStatus status, const std::string& statusText,
               nlohmann::ordered_json details = nlohmann::ordered_json::object());

private:
    std::ostream& out;
    std::ostream& err;
    bool json;
};
