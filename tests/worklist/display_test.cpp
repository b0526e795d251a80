// SPDX-License-Identifier: Apache-2.0
// Decoding record values for display, and the query identifier, without a
// window (leak-checked in a sanitizer build).
#include "capture.h"
#include "charset.h"
#include "queryidentifier.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcspchrs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Restores the process locale at the end of a test.
class LocaleGuard {
public:
    LocaleGuard() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

}  // namespace

// The declared set first; undeclared or undecodable values through the
// locale and then ISO 8859-1, so a non-empty value never shows as nothing.
TEST(DisplayDecoder, DecodesByTheDeclaredSetWithFallbacks) {
    struct Case {
        const char* charset;
        const char* value;
        const char* delimiters;
        const char* text;       // UTF-8
        const char* textInC;    // nullptr: the same
    };
    const Case cases[] = {
        {"ISO_IR 100", "M\xfcller^Hans", kPersonNameDelimiters, "M\xc3\xbcller^Hans", nullptr},
        {"ISO_IR 192", "M\xc3\xbcller", kTextDelimiters, "M\xc3\xbcller", nullptr},
        // Code extensions: Latin-1 designated by an escape sequence in
        // the second component group of a name.
        {"\\ISO 2022 IR 100", "Mueller^Hans=\x1b-AM\xfcller^Hans", kPersonNameDelimiters,
         "Mueller^Hans=M\xc3\xbcller^Hans", nullptr},
        // Declared UTF-8 that is none.
        {"ISO_IR 192", "M\xfcller", kTextDelimiters, "M\xc3\xbcller", nullptr},
        {"", "Gr\xfc\xdf", kTextDelimiters, "Gr\xc3\xbc\xc3\x9f", nullptr},
        {"", "B\xc3\xb6hm", kTextDelimiters, "B\xc3\xb6hm", "B\xc3\x83\xc2\xb6hm"},
        {"", "SPS1", kTextDelimiters, "SPS1", nullptr},
        {"ISO_IR 100", "", kTextDelimiters, "", nullptr},
    };
    LocaleGuard guard;
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + " [" + c.charset + "] " + c.text);
            DisplayDecoder decode(c.charset);
            zwltest::StreamCapture cap;
            const wxString text = decode(c.value, c.delimiters);
            const bool inC = std::string(locale) == "C" && c.textInC != nullptr;
            EXPECT_EQ(text, wxString::FromUTF8(inC ? c.textInC : c.text))
                << text.utf8_str().data();
            EXPECT_EQ(cap.err(), "");
        }
    }
}

// Plain ASCII values are the most common by far and are decoded without a
// converter: every printable ASCII byte, in every kind of declared set,
// reads as DCMTK's conversion of that set reads it (the yen sign and the
// overline of JIS X 0201 Romaji included).
TEST(DisplayDecoder, PrintableAsciiReadsAsTheDeclaredSetReadsIt) {
    std::string printable;
    for (char c = 0x20; c < 0x7f; ++c) printable += c;
    const char* const sets[] = {"", "ISO_IR 6", "ISO_IR 100", "ISO_IR 144", "ISO_IR 166", "ISO_IR 192",
                                "GB18030", "GBK", "\\ISO 2022 IR 87", "ISO 2022 IR 100\\ISO 2022 IR 126",
                                "ISO_IR 13", "ISO 2022 IR 13\\ISO 2022 IR 87", " ISO 2022 IR 13 ",
                                "NO SUCH SET"};
    for (const char* set : sets) {
        for (const char* delimiters : {kTextDelimiters, kPersonNameDelimiters}) {
            SCOPED_TRACE(std::string("[") + set + "] " + delimiters);
            wxString expected = wxString::FromAscii(printable.c_str());
            DcmSpecificCharacterSet converter;
            OFString utf8;
            if (converter.selectCharacterSet(set, "ISO_IR 192").good() &&
                converter.convertString(printable.c_str(), printable.size(), utf8, delimiters).good())
                expected = wxString::FromUTF8(utf8.c_str(), utf8.length());
            DisplayDecoder decode(set);
            zwltest::StreamCapture cap;
            EXPECT_EQ(decode(printable.c_str(), delimiters), expected);
        }
    }
}

TEST(WorklistQueryIdentifier, ItemHoldsTheFiltersAndReturnKeysOnlyWhenFiltered) {
    struct Case {
        const wchar_t* modality;
        const wchar_t* station;
        unsigned long itemElements;
    };
    // With a filter: Modality, station, date, time, physician, description,
    // ID and the Scheduled Protocol Code Sequence.
    for (const Case c : {Case{L"", L"", 0}, Case{L"MR", L"", 8}, Case{L"", L"ST1", 8},
                         Case{L"CT", L"ST1", 8}}) {
        zwltest::StreamCapture cap;
        const std::unique_ptr<DcmDataset> identifier =
            worklistQueryIdentifier(scheduledStepQuerySequence(c.modality, c.station));
        // The character set and what the MPPS start copies included.
        EXPECT_EQ(identifier->card(), 14u);
        DcmItem* item = nullptr;
        ASSERT_TRUE(identifier->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item)
                        .good());
        EXPECT_EQ(item->card(), c.itemElements);
        OFString modality;
        item->findAndGetOFString(DCM_Modality, modality);
        EXPECT_EQ(wxString(modality.c_str()), wxString(c.modality));
        EXPECT_EQ(cap.out(), "");
    }
}
