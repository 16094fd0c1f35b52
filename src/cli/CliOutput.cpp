#include "CliOutput.h"

#include "CameraCommands.h"
#include "ControlEscape.h"
#include "Platform.h"

#include <cstdio>
#include <iostream>

nlohmann::ordered_json identityDetails(const CameraIdentity& identity)
{
    return {{"model", identity.modelName.c_str()},
            {"serial", identity.serialNumber.c_str()},
            {"firmware", identity.firmwareVersion.c_str()}};
}

void writeJsonLine(std::ostream& out, const nlohmann::ordered_json& object)
{
    // A camera or a library may hand us bytes that are not UTF-8; never fail on them.
    out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

// Text lines carry port names and camera answers: a control character in them is shown, not obeyed.
void CliOutput::text(const std::string& line)
{
    if (!json)
        out << escapeControls(line) << std::endl;
}

void CliOutput::item(const std::string& line, const nlohmann::ordered_json& object)
{
    if (json)
        writeJsonLine(out, object);
    else
        out << escapeControls(line) << std::endl;
}

void CliOutput::received(const std::string& bytes)
{
    if (json)
        writeJsonLine(out, {{"type", "received"}, {"text", bytes}});
    else {
        // The camera's own line ends must reach standard output as they came.
        out.flush();
        const platform::UntranslatedOutput raw(&out == &std::cout ? stdout : nullptr);
        out << bytes << std::flush;
    }
}

void CliOutput::error(const std::string& line)
{
    err << escapeControls(line) << std::endl;
}

int CliOutput::finish(ExitStatus status, const std::string& statusText, nlohmann::ordered_json details)
{
    const bool ok = status == ExitStatus::Success;
    if (json) {
        nlohmann::ordered_json result = {{"type", "result"}, {"ok", ok}, {"status", statusText}};
        result.update(details);
        writeJsonLine(out, result);
    }
    if (!ok)
        err << escapeControls(statusText) << std::endl;
    return static_cast<int>(status);
}
