// SPDX-License-Identifier: Apache-2.0
#include "commandline.h"

#include "Help.h"

#include <wx/cmdline.h>
#include <wx/intl.h>

#include <cstring>

namespace zwl {

namespace {

const char* const kHelpLong = "help";
const char* const kVersion = "version";
const char* const kLogLevel = "log-level";
const char* const kLogConfig = "log-config";

// The value of `--name VALUE` or `--name=VALUE` at argv[*i]; *i moves past
// what it used. False when argv[*i] is not that option.
bool optionValue(int argc, char** argv, int* i, const char* name, std::string* value,
                 std::string* error) {
    const std::string arg = argv[*i];
    const std::string option = std::string("--") + name;
    if (arg.compare(0, option.size() + 1, option + "=") == 0) {
        *value = arg.substr(option.size() + 1);
        return true;
    }
    if (arg != option) return false;
    if (*i + 1 >= argc) {
        *error = "option " + option + " needs a value";
    } else {
        *value = argv[++*i];
    }
    return true;
}

// The options that GTK takes out of the command line before the toolkit's
// parser sees it; all but the last take a value.
const char* const kGtkOptions[] = {"class",     "name",        "display",     "gdk-debug",
                                   "gdk-no-debug", "gtk-module", "gtk-debug", "gtk-no-debug",
                                   "g-fatal-warnings"};

// For an option that neither the program nor GTK knows, the error; the
// toolkit would find it too, but only after opening a display. *i moves
// past the value of a GTK option given apart.
std::string unknownOption(int argc, char** argv, int* i) {
    const std::string arg = argv[*i];
    if (arg.size() < 2 || arg[0] != '-') return std::string();
    const std::string name = arg.compare(0, 2, "--") == 0 ? arg.substr(2, arg.find('=') - 2)
                                                          : std::string();
    for (const char* gtk : kGtkOptions) {
        if (name != gtk) continue;
        const bool takesValue = std::strcmp(gtk, "g-fatal-warnings") != 0;
        if (takesValue && arg.find('=') == std::string::npos && *i + 1 < argc) ++*i;
        return std::string();
    }
    if (name == "verbose" && arg == "--verbose") return std::string();
    return "unknown option " + arg;
}

}  // namespace

void describeCommandLine(wxCmdLineParser& parser) {
    parser.AddSwitch(wxT("h"), kHelpLong, _("show this help message"),
                     wxCMD_LINE_OPTION_HELP);
    parser.AddSwitch(wxEmptyString, wxT("verbose"), _("generate verbose log messages"));
    parser.AddSwitch(wxEmptyString, kVersion, _("print the version and exit"));
    parser.AddOption(wxEmptyString, kLogLevel,
                     _("DICOM log level: fatal, error, warn, info, debug or trace"));
    parser.AddOption(wxEmptyString, kLogConfig,
                     _("DICOM logging configuration file (instead of the log file)"));
}

StartOptions readStartOptions(int argc, char** argv) {
    StartOptions options;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == std::string("--") + kHelpLong) {
            help = true;
        } else if (arg == std::string("--") + kVersion) {
            version = true;
        } else if (optionValue(argc, argv, &i, kLogLevel, &options.log.level, &options.error) ||
                   optionValue(argc, argv, &i, kLogConfig, &options.log.configFile,
                               &options.error)) {
        } else if (options.error.empty()) {
            options.error = unknownOption(argc, argv, &i);
        }
    }
    if (help) {
        options.action = StartOptions::Action::Help;
    } else if (version) {
        options.action = StartOptions::Action::Version;
    } else if (!options.error.empty()) {
        options.action = StartOptions::Action::Fail;
    }
    return options;
}

std::string usageText(int argc, char** argv) {
    wxCmdLineParser parser(argc, argv);
    describeCommandLine(parser);
    return std::string(parser.GetUsageString().utf8_str());
}

std::string versionText() {
    return std::string("zenti-wl-scu ") + zwlhelp::productVersion + " (build " +
           std::to_string(zwlhelp::buildNumber) + ")\n";
}

}  // namespace zwl
