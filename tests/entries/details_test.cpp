// SPDX-License-Identifier: Apache-2.0
// The kept encoding of a response and the lines of its details.
#include "entrydetails.h"
#include "responsecodec.h"
#include "worklistdata.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The dataset is built afresh for each call and returned by value, so a test can encode or
// describe its own without disturbing another's.
DcmDataset entryDataset(const zwltest::WorklistEntry& entry) {
    DcmDataset dataset;
    zwltest::fillWorklistItem(entry, dataset);
    return dataset;
}

}  // namespace

// Decoding gives back every attribute, sequences included, and encoding
// that again gives the same bytes.
TEST(ResponseCodec, KeepsEveryAttribute) {
    DcmDataset original = entryDataset(zwltest::WorklistEntry{});
    const std::string encoded = wlscu::encodeResponse(original);
    ASSERT_FALSE(encoded.empty());
    // The result is null when the bytes cannot be decoded, so the assertion has to come before the
    // dereferences below.
    const std::unique_ptr<DcmDataset> back = wlscu::decodeResponse(encoded);
    ASSERT_TRUE(back);
    // Comparing the described text gives a readable difference by tag, VR and value. The text
    // shortens long values and gives binary ones by length alone, so the comparison of bytes after
    // it covers what the text leaves out.
    EXPECT_EQ(entrydetails::joined(entrydetails::describe(*back)),
              entrydetails::joined(entrydetails::describe(original)));
    EXPECT_EQ(wlscu::encodeResponse(*back), encoded);
}

// Each case fills an empty dataset, which is then encoded and described. A null text marks the
// case whose message is checked in part instead of whole.
TEST(EntryDetails, LinesOfAResponse) {
    struct Case {
        const char* name;
        std::function<void(DcmDataset&)> fill;
        const char* text;
    };
    const Case cases[] = {
        {"nested sequence",
         [](DcmDataset& d) {
             // The elements are inserted out of order on purpose. DCMTK keeps a dataset sorted by
             // tag, so AccessionNumber (0008,0050) is expected before PatientName (0010,0010).
             d.putAndInsertString(DCM_PatientName, "Doe^John");
             d.putAndInsertString(DCM_AccessionNumber, "");
             DcmItem* item = nullptr;
             // Item number -2 appends a new item to the sequence, creating the sequence if needed.
             // The dataset owns the item, and the pointer is only borrowed to fill it.
             d.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item, -2);
             item->putAndInsertString(DCM_Modality, "CT");
             // The C++ literal holds one backslash, DICOM's separator between values, so this
             // attribute has the two values A and B.
             item->putAndInsertString(DCM_ScheduledStationAETitle, "A\\B");
             d.insertEmptyElement(DCM_ReferencedStudySequence);
         },
         "(0008,0050) SH  AccessionNumber  = \n"
         "(0008,1110) SQ  ReferencedStudySequence  (0 items)\n"
         "(0010,0010) PN  PatientName  = Doe^John\n"
         "(0040,0100) SQ  ScheduledProcedureStepSequence  (1 item)\n"
         "  Item 1\n"
         "    (0008,0060) CS  Modality  = CT\n"
         "    (0040,0001) AE  ScheduledStationAETitle  = A\\B\n"},
        {"decoded from the declared set, which is shown as received",
         [](DcmDataset& d) {
             d.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
             // The ISO 8859-1 byte FC has to come out as the UTF-8 bytes C3 BC.
             d.putAndInsertString(DCM_PatientName, "M\xfcller^J\xfcrgen");
         },
         "(0008,0005) CS  SpecificCharacterSet  = ISO_IR 100\n"
         "(0010,0010) PN  PatientName  = M\xc3\xbcller^J\xc3\xbcrgen\n"},
        {"an unknown set leaves the values raw and says so",
         [](DcmDataset& d) {
             d.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 999");
             d.putAndInsertString(DCM_PatientName, "M\xfcller");
         },
         nullptr},
        {"control characters escaped, binary values by their length, numbers as text",
         [](DcmDataset& d) {
             // A raw CR or LF would split the attribute over several lines, so the expected text
             // has them as the visible escapes \r and \n.
             d.putAndInsertString(DCM_PatientComments, "line one\r\nline two");
             // Six bytes is an even length, so encoding adds no padding and the line says exactly
             // 6.
             const Uint8 bytes[6] = {1, 2, 3, 4, 5, 6};
             d.putAndInsertUint8Array(DCM_PixelData, bytes, 6);
             d.putAndInsertUint16(DCM_Rows, 512);
         },
         "(0010,4000) LT  PatientComments  = line one\\r\\nline two\n"
         "(0028,0010) US  Rows  = 512\n"
         "(7fe0,0010) OB  PixelData  = (6 bytes)\n"},
        {"unknown private attribute",
         [](DcmDataset& d) { d.putAndInsertString(DcmTag(0x0029, 0x1010, EVR_LO), "x"); },
         "(0029,1010) LO  Unknown Tag & Data  = x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcmDataset dataset;
        c.fill(dataset);
        // Going through the encoded form tests the path of a kept response, and shows that the
        // padding of odd-length values such as "x" does not reach the text.
        const std::string text =
            entrydetails::joined(entrydetails::describeEncoded(wlscu::encodeResponse(dataset)));
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test. The reason after the colon is left open.
            EXPECT_EQ(text.rfind("(values not decoded from \"ISO_IR 999\": ", 0), 0u) << text;
            EXPECT_NE(text.find("(0010,0010) PN  PatientName  = M\xfcller\n"), std::string::npos)
                << text;
        }
    }
}

// A value too long for its VR's 16-bit length in explicit VR (a hostile
// provider's) is still kept whole.
TEST(ResponseCodec, KeepsValuesTooLongForTheirVr) {
    DcmDataset dataset;
    // The largest 16-bit length is 65535. A length of 70000 cut to 16 bits would read 4464, which
    // the comparison of sizes would reveal. The even length also avoids a padding character.
    const std::string longId(70000, '7');
    dataset.putAndInsertString(DCM_PatientID, longId.c_str());
    const std::unique_ptr<DcmDataset> back = wlscu::decodeResponse(wlscu::encodeResponse(dataset));
    ASSERT_TRUE(back);
    OFString id;
    EXPECT_TRUE(back->findAndGetOFString(DCM_PatientID, id).good());
    EXPECT_EQ(id.size(), longId.size());
}

TEST(EntryDetails, WhatCannotBeShown) {
    DcmDataset dataset = entryDataset(zwltest::WorklistEntry{});
    const std::string encoded = wlscu::encodeResponse(dataset);
    // Ten characters over the limit give the 4106 bytes named in the expected text, so that number
    // has to change together with kMaxValueChars, here 4096.
    const std::string longValue(entrydetails::kMaxValueChars + 10, 'x');
    DcmDataset withLong;
    withLong.putAndInsertString(DCM_PatientComments, longValue.c_str());
    // The cases are an empty encoding, one with its last three bytes cut off so that it ends too
    // early, and a value over the limit, which keeps its first kMaxValueChars characters and
    // states its full length.
    const struct {
        std::string encoded;
        std::string text;
    } cases[] = {
        {"", "(the response had no identifier)\n"},
        {encoded.substr(0, encoded.size() - 3), "(the response could not be read back)\n"},
        {wlscu::encodeResponse(withLong),
         "(0010,4000) LT  PatientComments  = " + std::string(entrydetails::kMaxValueChars, 'x') +
             "... (4106 bytes)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entrydetails::joined(entrydetails::describeEncoded(c.encoded)), c.text);
}
