// SPDX-License-Identifier: Apache-2.0
// The settings files' text: UTF-8 judged value by value. A value that is
// not UTF-8 is reported and kept on disk byte for byte; every other value
// keeps its characters on reading and on saving, whatever its neighbours
// hold.
#include "DefaultsController.h"
#include "gui.h"
#include "logrecorder.h"
#include "process.h"
#include "settingstext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string settingsDir() { return zwltest::testHome() + "/.zenti-wl-scu"; }
std::string settingsFile() { return settingsDir() + "/zenti-wl.conf"; }

// Bytes through the conversion and back.
std::string roundTrip(const std::string& bytes) {
    const settingstext::Conversion conversion;
    const wxString text(bytes.data(), conversion, bytes.size());
    const wxCharBuffer back = text.mb_str(conversion);
    return std::string(back.data(), back.length());
}

}  // namespace

TEST(SettingsText, EveryByteSequenceComesBackAsItWas) {
    const std::string cases[] = {
        "",
        "OperatorsName=J\xc3\xbcrgen\n",
        "ProtocolName=\xe8\x83\xb8\xe9\x83\xa8 CT\n",      // CJK
        "PerformingPhysicianName=\xf0\x9f\x98\x80\n",        // outside the BMP
        "OperatorsName=J\xfcrgen\n",                         // Latin-1
        "\xc3\x28 \xa0\xa1 \xe2\x82 \xf0\x9f\x98",           // broken sequences
        "\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80",  // overlong, surrogate, too high
        std::string("a\0b", 3),
    };
    for (const std::string& bytes : cases) EXPECT_EQ(roundTrip(bytes), bytes);
}

TEST(SettingsText, OnlyBytesThatAreNotUtf8AreSetApart) {
    const settingstext::Conversion conversion;
    const struct {
        const char* bytes;
        const wchar_t* text;
        bool invalid;
    } cases[] = {
        {"J\xc3\xbcrgen", L"J\u00fcrgen", false},
        {"\xef\xbb\xbfKey=1", L"Key=1", false},  // the byte order mark goes
        {"\xf0\x9f\x98\x80", L"\U0001F600", false},
        {"J\xfcrgen", L"J\xdcfcrgen", true},
        {"\xed\xa0\x80", L"\xdced\xdca0\xdc80", true},
    };
    for (const auto& c : cases) {
        const wxString text(c.bytes, conversion);
        EXPECT_EQ(text, wxString(c.text)) << c.bytes;
        EXPECT_EQ(settingstext::holdsInvalidBytes(text), c.invalid) << c.bytes;
    }
}

// The file a bad byte used to ruin: read, one value changed, saved.
TEST(SettingsText, ABadByteCostsOnlyItsOwnValue) {
    std::filesystem::create_directories(settingsDir());
    zwltest::writeFile(settingsFile(),
                       "OperatorsName=J\xc3\xbcrgen\n"
                       "ProtocolName=CT \xfc" "ber alles\n"
                       "PerformingPhysicianName=Dr. M\xc3\xb6ller\n"
                       "[Peers]\n"
                       "WorklistAET=\xe6\x97\xa5\xe6\x9c\xac\n");
    DefaultsController* store = nullptr;
    {
        LogRecorder log;
        store = DefaultsController::Instance();
        EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), wxString(L"J\u00fcrgen"));
        EXPECT_EQ(store->getString("PerformingPhysicianName", "Phys.Name"),
                  wxString(L"Dr. M\u00f6ller"));
        EXPECT_EQ(store->getString("Peers/WorklistAET", "OFFIS"), wxString(L"\u65e5\u672c"));
        EXPECT_EQ(store->getString("ProtocolName", "PROTOCOL UNDEFINED"), "PROTOCOL UNDEFINED");
        wxLog::FlushActive();
        EXPECT_EQ(log.messages,
                  std::vector<std::string>{"The setting ProtocolName is not UTF-8 text: it is "
                                           "not used, and the settings file keeps it as it is"});
    }
    store->setString(wxString(L"Dr. \u00d6lmez"), "PerformingPhysicianName");
    EXPECT_TRUE(store->Flush(false));
    EXPECT_EQ(zwltest::readFile(settingsFile()),
              "OperatorsName=J\xc3\xbcrgen\n"
              "ProtocolName=CT \xfc" "ber alles\n"
              "PerformingPhysicianName=Dr. \xc3\x96lmez\n"
              "[Peers]\n"
              "WorklistAET=\xe6\x97\xa5\xe6\x9c\xac\n");

    // Read anew from what was saved: the same characters.
    DefaultsController::ResetInstance();
    {
        LogRecorder quiet;
        store = DefaultsController::Instance();
        EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), wxString(L"J\u00fcrgen"));
        EXPECT_EQ(store->getString("PerformingPhysicianName", "Phys.Name"),
                  wxString(L"Dr. \u00d6lmez"));
    }
}

// The settings name the operator and hold the peers: the saved file is
// the user's alone, also when an older one was readable by others.
TEST(SettingsText, TheSavedFileIsPrivate) {
    std::filesystem::create_directories(settingsDir());
    zwltest::writeFile(settingsFile(), "OperatorsName=old\n");
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0644), 0);
    DefaultsController* store = DefaultsController::Instance();
    store->setString("new", "OperatorsName");
    EXPECT_TRUE(store->Flush(false));
    struct stat status {};
    ASSERT_EQ(::stat(settingsFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}
