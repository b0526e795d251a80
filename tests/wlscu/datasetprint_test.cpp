// SPDX-License-Identifier: Apache-2.0
// The console dump of a dataset against the toolkit's own print, over a
// corpus of datasets: every VR, empty, padded, long and multi-valued
// values, private elements, nested sequences and items of both length
// kinds, the character sets a worklist arrives in, each built in memory
// and read back from every transfer syntax the client negotiates.
#include "datasetprint.h"
#include "worklistdata.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcvrat.h"
#include "dcmtk/dcmdata/dcvrobow.h"
#include "dcmtk/dcmdata/dcvrus.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcbytstr.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Filler = void (*)(DcmDataset&);

// Builds the element with the given VR rather than the one the dictionary has for the tag, so a
// filler can pair a tag with a VR of its own choice. The ASSERT macros return from this helper
// alone: the calling filler goes on with its next element, and the test is marked as failed.
void put(DcmItem& item, Uint16 group, Uint16 element, DcmEVR vr, const std::string& value) {
    DcmElement* created = DcmItem::newDicomElement(DcmTag(group, element, DcmVR(vr)));
    ASSERT_NE(created, nullptr);
    // The length is passed along so that a value with a NUL in the middle is stored whole. An
    // empty string skips the call and leaves an element without a value.
    if (!value.empty()) created->putString(value.c_str(), static_cast<Uint32>(value.size()));
    // On success the item owns the element. The true replaces an element already present under the
    // same tag, and the item keeps its elements in tag order, so the order of the calls does not
    // show in the dump.
    ASSERT_TRUE(item.insert(created, true).good());
}

// One element of every text VR, with a value and empty.
void everyTextVr(DcmDataset& ds) {
    put(ds, 0x0008, 0x0005, EVR_CS, "ISO_IR 100");
    put(ds, 0x0008, 0x0020, EVR_DA, "20261215");
    put(ds, 0x0008, 0x0030, EVR_TM, "083000.125");
    put(ds, 0x0008, 0x002a, EVR_DT, "20261215083000.000000+0100");
    put(ds, 0x0008, 0x0050, EVR_SH, "ACC-0001");
    put(ds, 0x0008, 0x0054, EVR_AE, "WLSCP");
    put(ds, 0x0008, 0x0060, EVR_CS, "CT");
    put(ds, 0x0008, 0x0081, EVR_ST, "Main street 1, Town");
    put(ds, 0x0008, 0x0090, EVR_PN, "Doe^Jane^^Dr.");
    put(ds, 0x0008, 0x0119, EVR_UC, "a long code value with blanks");
    put(ds, 0x0008, 0x0120, EVR_UR, "http://example.invalid/codes?x=1");
    // The byte 0xfc is a u with umlaut in ISO_IR 100, the character set named by the first
    // element.
    put(ds, 0x0010, 0x0010, EVR_PN, "M\xfcller^J\xfcrgen");
    put(ds, 0x0010, 0x0020, EVR_LO, "PID 42");
    put(ds, 0x0010, 0x1010, EVR_AS, "045Y");
    put(ds, 0x0010, 0x1020, EVR_DS, "1.75");
    // CR and LF are ordinary in a long text but still control bytes, so this corpus is one that
    // must change when it is escaped.
    put(ds, 0x0010, 0x21b0, EVR_LT, "Line one\r\nLine two");
    put(ds, 0x0020, 0x000d, EVR_UI, "1.2.826.0.1.3680043.2.1143.1.2.3");
    put(ds, 0x0020, 0x0013, EVR_IS, "17");
    put(ds, 0x0040, 0xa160, EVR_UT, "Free text, unlimited");
    // From here on the elements have no value.
    put(ds, 0x0008, 0x1030, EVR_LO, "");
    put(ds, 0x0008, 0x0080, EVR_LO, "");
    put(ds, 0x0032, 0x1060, EVR_LO, "");
    put(ds, 0x0040, 0x1001, EVR_SH, "");
    put(ds, 0x0020, 0x0010, EVR_SH, "");
    put(ds, 0x0008, 0x0018, EVR_UI, "");
}

// Values around the toolkit's columns and far beyond them; blanks, several
// values, odd lengths.
void valueShapes(DcmDataset& ds) {
    put(ds, 0x0008, 0x0050, EVR_SH, "A");
    // The value column is 40 wide and the brackets take two of it: 37 characters fill 39 columns,
    // 38 fill it exactly, and 39 run one past it and push the '#' to the right.
    put(ds, 0x0008, 0x1030, EVR_LO, std::string(37, 'x'));
    put(ds, 0x0008, 0x103e, EVR_LO, std::string(38, 'y'));
    put(ds, 0x0010, 0x0020, EVR_LO, std::string(39, 'z'));
    put(ds, 0x0010, 0x0021, EVR_LO, std::string(64, 'w'));
    put(ds, 0x0040, 0xa160, EVR_UT, std::string(5000, 'u'));
    put(ds, 0x0010, 0x0030, EVR_DA, "20000101\\20010101\\20020202");
    // Four values, the third of them empty: two backslashes in a row must survive the print.
    put(ds, 0x0040, 0x0001, EVR_AE, "CT01\\CT02\\\\CT04");
    put(ds, 0x0010, 0x0010, EVR_PN, "Doe^John ");
    put(ds, 0x0010, 0x1000, EVR_LO, "   ");
    put(ds, 0x0010, 0x1001, EVR_PN, " Leading^Blank");
    // A lone backslash is two empty values, not an empty element.
    put(ds, 0x0008, 0x0060, EVR_CS, "\\");
    put(ds, 0x0020, 0x000e, EVR_UI, "1.2.3.4.5");
    // The toolkit prints a UID it knows by name instead of in brackets, so known and unknown UIDs
    // take different paths.
    put(ds, 0x0008, 0x0016, EVR_UI, UID_FINDModalityWorklistInformationModel);
    put(ds, 0x0008, 0x1150, EVR_UI, UID_VerificationSOPClass);
    put(ds, 0x0002, 0x0010, EVR_UI, UID_LittleEndianExplicitTransferSyntax);
    // The first UID is a registered one, but the string as a whole is not, because a second value
    // follows it.
    put(ds, 0x0008, 0x1155, EVR_UI, "1.2.840.10008.1.1\\1.2.3");
}

// Patient names in the character sets a worklist arrives in.
void characterSets(DcmDataset& ds) {
    // The first value is empty and stands for the default character set; the second allows the
    // switch to Kanji by escape sequences.
    put(ds, 0x0008, 0x0005, EVR_CS, "\\ISO 2022 IR 87");
    // ESC $ B switches to the two-byte Kanji set and ESC ( B back to ASCII. The ESC bytes are
    // control bytes, so the escaped dump of this corpus differs from the raw one.
    put(ds, 0x0010, 0x0010, EVR_PN, "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B");
    // UTF-8 bytes. The literal is split after \x87 because the following a is a hex digit and
    // would be read as part of the escape.
    put(ds, 0x0010, 0x1001, EVR_PN, "\xc3\x96zt\xc3\xbcrk^\xc3\x87" "a\xc4\x9f" "lar");
    put(ds, 0x0010, 0x1005, EVR_PN, "\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e");
    put(ds, 0x0032, 0x1060, EVR_LO, "\xc4\xe5\xf6 \xd8\xe6\xc5");
    // DEL lies above the printable ASCII range and 0x01 below it, so both halves of the control
    // byte test are met.
    put(ds, 0x0040, 0x0007, EVR_LO, "Kopf\x7fund\x01Hals");
}

// Values that try to start lines of their own.
void controlBytes(DcmDataset& ds) {
    put(ds, 0x0010, 0x0010, EVR_PN, "Doe^John\r\n2026-12-15 08:00:00.000 cout: forged");
    // Terminal sequences that clear the screen and move the cursor home. The value has 9 bytes and
    // is counted as 10 in the dump, since lengths are padded to even.
    put(ds, 0x0010, 0x0020, EVR_LO, "ID\x1b[2J\x1b[H");
    // The explicit length of 8 is needed: built from the literal alone, the string would end at
    // the NUL.
    put(ds, 0x0020, 0x000d, EVR_UI, std::string("1.2.3\0.4", 8));
    put(ds, 0x0040, 0x1001, EVR_SH, "RP\t1");
    put(ds, 0x0008, 0x0050, EVR_SH, std::string("A\0B", 3));
}

// Private creators with their elements, known to the toolkit's private
// dictionary and not, and an element of a tag no dictionary knows.
void privateElements(DcmDataset& ds) {
    // Element 0010 of an odd group reserves the block 1000 to 10ff for the creator it names, so
    // the two elements after it belong to this creator.
    put(ds, 0x0009, 0x0010, EVR_LO, "ACME 1.0");
    put(ds, 0x0009, 0x1001, EVR_LO, "private text");
    put(ds, 0x0009, 0x1002, EVR_UN, "bytes");
    put(ds, 0x0029, 0x0010, EVR_LO, "SIEMENS CSA HEADER");
    put(ds, 0x0029, 0x1008, EVR_CS, "IMAGE NUM 4");
    put(ds, 0x0019, 0x0010, EVR_LO, "GEMS_ACQU_01");
    put(ds, 0x0019, 0x1002, EVR_SL, "12");
    put(ds, 0x0019, 0x100f, EVR_DS, "1.5");
    // A creator element without a value reserves a block but gives no name to look up.
    put(ds, 0x0031, 0x0011, EVR_LO, "");
    put(ds, 0x6001, 0x0010, EVR_LO, "OVERLAY CO");
    // The group is odd, yet element 0001 is neither a creator (0010 to 00ff) nor inside a reserved
    // block.
    put(ds, 0x0011, 0x0001, EVR_LO, "illegal private");
    put(ds, 0x0777, 0x0777, EVR_LO, "no dictionary");
    // Group 0000 belongs to commands; here its elements stand in a dataset, as they do when a
    // status detail is printed.
    put(ds, 0x0000, 0x0902, EVR_LO, "bad key");
    put(ds, 0x0000, 0x0901, EVR_AT, "(0010,0010)");
}

// Every other VR: the toolkit prints these itself.
void otherVrs(DcmDataset& ds) {
    put(ds, 0x0028, 0x0010, EVR_US, "512");
    put(ds, 0x0028, 0x1101, EVR_US, "256\\0\\16");
    put(ds, 0x0018, 0x1310, EVR_US, "0\\256\\256\\0");
    // The largest value of 32 unsigned bits; the SS element below has the smallest of 16 signed
    // bits.
    put(ds, 0x0008, 0x0000, EVR_UL, "4294967295");
    put(ds, 0x0028, 0x0106, EVR_SS, "-32768");
    put(ds, 0x0018, 0x6020, EVR_SL, "-7\\8");
    put(ds, 0x0018, 0x9004, EVR_FL, "1.5\\-0.25");
    put(ds, 0x0018, 0x9087, EVR_FD, "3.14159265358979");
    put(ds, 0x0020, 0x9165, EVR_AT, "(0010,0010)\\(0020,000d)");
    put(ds, 0x0042, 0x0011, EVR_OB, "1\\2\\255");
    put(ds, 0x5400, 0x1010, EVR_OW, "1\\65535");
    put(ds, 0x0066, 0x0016, EVR_OF, "1.5");
    put(ds, 0x0066, 0x0040, EVR_OL, "7");
    put(ds, 0x0070, 0x0001, EVR_UN, "raw");
    // DS is kept as text, unlike the binary numbers above, so holdsControlByte looks into this
    // element.
    put(ds, 0x0028, 0x0030, EVR_DS, "0.5\\0.5");
}

// The item number -2 appends a new item on each call and creates the sequence if it is missing;
// with the default of 0 a second call would return the first item again. The item belongs to the
// sequence, and null means failure, which the callers check.
DcmItem* addItem(DcmItem& parent, const DcmTagKey& sequence) {
    DcmItem* item = nullptr;
    parent.findOrCreateSequenceItem(sequence, item, -2);
    return item;
}

// Sequences: empty, with an empty item, with several items, nested.
void sequences(DcmDataset& ds) {
    put(ds, 0x0010, 0x0010, EVR_PN, "Seq^Patient");
    // This sequence has no item at all, while the next one has a single item without elements.
    ds.insertEmptyElement(DCM_ReferencedStudySequence);
    DcmItem* empty = addItem(ds, DCM_ReferencedPatientSequence);
    ASSERT_NE(empty, nullptr);
    // The three passes append to one sequence, with the modalities CT, MR, CT. Each step gets a
    // code item of its own and that one a further item, which puts the innermost elements three
    // sequences deep.
    for (int i = 0; i < 3; ++i) {
        DcmItem* step = addItem(ds, DCM_ScheduledProcedureStepSequence);
        ASSERT_NE(step, nullptr);
        put(*step, 0x0008, 0x0060, EVR_CS, i == 1 ? "MR" : "CT");
        put(*step, 0x0040, 0x0001, EVR_AE, "CT01\\CT02");
        put(*step, 0x0040, 0x0007, EVR_LO, std::string(80, 'd'));
        DcmItem* code = addItem(*step, DCM_ScheduledProtocolCodeSequence);
        ASSERT_NE(code, nullptr);
        put(*code, 0x0008, 0x0100, EVR_SH, "P1");
        put(*code, 0x0008, 0x0104, EVR_LO, "");
        DcmItem* deeper = addItem(*code, DCM_ProtocolContextSequence);
        ASSERT_NE(deeper, nullptr);
        put(*deeper, 0x0040, 0xa040, EVR_CS, "TEXT");
        put(*deeper, 0x0028, 0x0010, EVR_US, "3");
        // A creator counts only within its own item, so the nested private element needs one
        // beside it.
        put(*deeper, 0x0009, 0x0010, EVR_LO, "ACME 1.0");
        put(*deeper, 0x0009, 0x1001, EVR_LO, "nested private");
    }
}

// A worklist response as the project's peers make it.
void worklistResponse(DcmDataset& ds) {
    zwltest::WorklistEntry entry;
    entry.specificCharacterSet = "ISO_IR 100";
    // The entry comes with a step already, so the one pushed here is steps[1]; its own ID tells
    // the two apart.
    entry.steps.push_back(zwltest::ScheduledStep{});
    entry.steps[1].id = "SPS2";
    zwltest::fillWorklistItem(entry, ds);
}

void emptyDataset(DcmDataset&) {}

// A named filler. The name becomes part of a test name, so it has to be unique and made of
// letters, digits and underscores.
struct Corpus {
    const char* name;
    Filler fill;
};

const Corpus kCorpus[] = {
    {"EveryTextVr", everyTextVr},     {"ValueShapes", valueShapes},
    {"CharacterSets", characterSets}, {"ControlBytes", controlBytes},
    {"PrivateElements", privateElements}, {"OtherVrs", otherVrs},
    {"Sequences", sequences},         {"WorklistResponse", worklistResponse},
    {"Empty", emptyDataset},
};

// The dataset as built, or encoded and read back as a peer's bytes are.
struct Encoding {
    const char* name;
    E_TransferSyntax syntax;  // EXS_Unknown: kept in memory
    // Whether sequences and items are written with their length or closed by delimiters; unused
    // for the dataset kept in memory.
    E_EncodingType lengths;
};

// Implicit little endian does not transmit the VR, so a reader takes it from the dictionary and an
// element may come back with another VR than it was built with. The tests allow for this by taking
// the expected text from a dataset that went the same way.
const Encoding kEncodings[] = {
    {"InMemory", EXS_Unknown, EET_ExplicitLength},
    {"ImplicitLittle", EXS_LittleEndianImplicit, EET_ExplicitLength},
    {"ImplicitLittleUndefined", EXS_LittleEndianImplicit, EET_UndefinedLength},
    {"ExplicitLittle", EXS_LittleEndianExplicit, EET_ExplicitLength},
    {"ExplicitLittleUndefined", EXS_LittleEndianExplicit, EET_UndefinedLength},
    {"ExplicitBig", EXS_BigEndianExplicit, EET_ExplicitLength},
    {"ExplicitBigUndefined", EXS_BigEndianExplicit, EET_UndefinedLength},
};

// Each call returns a fresh dataset, so a test can compare prints of two equal datasets that share
// nothing.
std::unique_ptr<DcmDataset> build(const Corpus& corpus, const Encoding& encoding) {
    auto made = std::make_unique<DcmDataset>();
    corpus.fill(*made);
    if (encoding.syntax == EXS_Unknown) return made;
    // 1 << 20 is 1,048,576 bytes, far more than a corpus needs, so a single write call can take
    // the whole dataset; a full buffer would make it return a condition that is not good.
    std::vector<Uint8> buffer(1 << 20);
    DcmOutputBufferStream out(buffer.data(), buffer.size());
    // The toolkit refuses to write or read a dataset whose transfer was not initialised, hence the
    // init and end calls around both.
    made->transferInit();
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(made->write(out, encoding.syntax, encoding.lengths, nullptr).good());
    made->transferEnd();
    void* data = nullptr;
    offile_off_t length = 0;
    out.flushBuffer(data, length);
    auto read = std::make_unique<DcmDataset>();
    DcmInputBufferStream in;
    in.setBuffer(data, length);
    // Tells the parser that no more bytes will come; without it, the end of the buffer would look
    // like a pause in the stream.
    in.setEos();
    read->transferInit();
    EXPECT_TRUE(read->read(in, encoding.syntax).good());
    read->transferEnd();
    return read;
}

std::string toolkitPrint(DcmDataset& ds) {
    std::ostringstream out;
    ds.print(out);
    return out.str();
}

std::string ownPrint(DcmDataset& ds, wlscu::PeerValues values) {
    std::ostringstream out;
    wlscu::printDataset(out, ds, values);
    return out.str();
}

// Whether a text value anywhere in the dataset holds a control byte.
bool holdsControlByte(DcmDataset& ds) {
    DcmStack stack;
    // Goes depth first into sequences and items, so nested values are examined too.
    while (ds.nextObject(stack, OFTrue).good()) {
        // The cast gives null for sequences, items and binary VRs, which are skipped.
        DcmByteString* text = dynamic_cast<DcmByteString*>(stack.top());
        char* value = nullptr;
        Uint32 length = 0;
        if (text == nullptr || text->getString(value, length).bad() || value == nullptr) continue;
        for (Uint32 i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            // Without the cast to unsigned, a byte such as 0xfc could be the negative number -4
            // and pass for a control byte. The loop runs by length, so it sees a NUL within the
            // value as well.
            if (c < 0x20 || c == 0x7f) return true;
        }
    }
    return false;
}

// Points into the two constant tables above, which outlive the tests.
struct DumpCase {
    const Corpus* corpus;
    const Encoding* encoding;
};

// GoogleTest calls this to name the parameter in failure messages; otherwise it would show the
// bytes of the two pointers.
void PrintTo(const DumpCase& c, std::ostream* os) {
    *os << c.corpus->name << " " << c.encoding->name;
}

class DumpIdentity : public testing::TestWithParam<DumpCase> {};

// The product of both tables: 9 corpora in 7 encodings make 63 cases.
std::vector<DumpCase> everyCase() {
    std::vector<DumpCase> cases;
    for (const Corpus& corpus : kCorpus)
        for (const Encoding& encoding : kEncodings) cases.push_back({&corpus, &encoding});
    return cases;
}

// Gives names such as ControlBytes_ExplicitBig.
std::string caseName(const testing::TestParamInfo<DumpCase>& info) {
    return std::string(info.param.corpus->name) + "_" + info.param.encoding->name;
}

}  // namespace

// Byte for byte the toolkit's print, whichever of the two prints first.
TEST_P(DumpIdentity, RawIsTheToolkitsPrint) {
    // The toolkit prints the first dataset before the own print does, and the second after it. If
    // either print changed the dataset, one of the comparisons below would show it.
    const auto first = build(*GetParam().corpus, *GetParam().encoding);
    const auto second = build(*GetParam().corpus, *GetParam().encoding);
    const std::string expected = toolkitPrint(*first);
    EXPECT_EQ(ownPrint(*first, wlscu::PeerValues::Raw), expected);
    EXPECT_EQ(ownPrint(*second, wlscu::PeerValues::Raw), expected);
    EXPECT_EQ(toolkitPrint(*second), expected);
}

// Escaping changes only the values that hold a control byte.
TEST_P(DumpIdentity, EscapedDiffersOnlyWhereAValueHasAControlByte) {
    const auto ds = build(*GetParam().corpus, *GetParam().encoding);
    const std::string raw = toolkitPrint(*ds);
    const std::string escaped = ownPrint(*ds, wlscu::PeerValues::Escaped);
    // The newline that ends a dump line is the one control byte allowed; bytes from 0x80 up pass
    // unescaped.
    for (const char c : escaped) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7f)) << static_cast<int>(u);
    }
    // The comparison goes both ways: a control byte must change the dump, and without one the dump
    // must stay as the toolkit prints it.
    if (holdsControlByte(*ds))
        EXPECT_NE(escaped, raw);
    else
        EXPECT_EQ(escaped, raw);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DumpIdentity, testing::ValuesIn(everyCase()), caseName);

// The lines of the values that try to start lines of their own: escaped as
// the record summary escapes them, the '#' column moved by the longer text.
TEST(DumpEscaping, ControlBytesAreWrittenEscaped) {
    DcmDataset ds;
    controlBytes(ds);
    // A value with nothing to escape, to show that its line keeps the usual columns.
    put(ds, 0x0010, 0x1001, EVR_PN, "Plain^Name");
    // The lengths count the stored bytes, not the escaped text. The name has 46 bytes and 48
    // characters once CR and LF are written as two each; with brackets that is 50, past the 40
    // columns, so the '#' follows after one blank.
    EXPECT_EQ(ownPrint(ds, wlscu::PeerValues::Escaped),
              "\n"
              "# Dicom-Data-Set\n"
              "# Used TransferSyntax: Little Endian Explicit\n"
              "(0008,0050) SH [A\\x00B]                                 #   4, 1 AccessionNumber\n"
              "(0010,0010) PN [Doe^John\\r\\n2026-12-15 08:00:00.000 cout: forged] #  46, 1 "
              "PatientName\n"
              "(0010,0020) LO [ID\\x1b[2J\\x1b[H]                        #  10, 1 PatientID\n"
              "(0010,1001) PN [Plain^Name]                             #  10, 1 OtherPatientNames\n"
              "(0020,000d) UI [1.2.3\\x00.4]                            #   8, 1 "
              "StudyInstanceUID\n"
              "(0040,1001) SH [RP\\t1]                                  #   4, 1 "
              "RequestedProcedureID\n");
}
