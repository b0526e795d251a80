// SPDX-License-Identifier: Apache-2.0
#include "datasetprint.h"

#include "peertext.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcbytstr.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cstring>
#include <optional>
#include <string>

namespace wlscu {

namespace {

// The toolkit's print goes through the stream piece by piece, formats the
// numbers with the stream's locale, builds a string stream for every
// sequence and item line and flushes after every line; here each line is
// put together in one buffer, which goes to the stream in blocks.
class DumpWriter {
public:
    // The reserve leaves 1024 bytes beyond a block because lineEnd hands the buffer on only after
    // a whole line has taken it to kBlock or past it. Ordinary lines therefore fit without a
    // reallocation; a longer value just makes the string grow.
    DumpWriter(std::ostream& out, PeerValues values) : m_out(out), m_values(values) {
        m_text.reserve(kBlock + 1024);
    }
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    // Children start at level 1, which lineStart writes without indentation. The writer has no
    // destructor that writes out what is left, so the pass() after the children is what brings the
    // last partial block to the stream.
    void dataset(DcmDataset& dataset) {
        m_text += "\n# Dicom-Data-Set\n# Used TransferSyntax: ";
        m_text += DcmXfer(dataset.getCurrentXfer()).getXferName();
        m_text += '\n';
        children(dataset, 1);
        pass();
        // A dataset without elements prints only its heading, and the stream's base and fill then
        // stay as the caller had them.
        if (m_elementPrinted) {
            // What the toolkit's line start leaves set on the stream.
            m_out.setf(std::ios::dec, std::ios::basefield);
            m_out.fill(' ');
        }
        m_out.flush();
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    // The toolkit's column for the '#' that follows a value.
    static constexpr size_t kValueColumn = DCM_OptPrintValueLength;

    void children(DcmItem& item, int level) {
        for (DcmObject* child = item.nextInContainer(nullptr); child != nullptr;
             child = item.nextInContainer(child))
            object(*child, level);
    }

    // Chooses between this class's own line format and the toolkit's print. A text element takes
    // the short way only if it really is a DcmByteString and its value is in memory; otherwise it
    // leaves the switch and is printed like a binary one.
    void object(DcmObject& object, int level) {
        switch (object.ident()) {
            case EVR_SQ:
                sequence(static_cast<DcmSequenceOfItems&>(object), level);
                return;
            case EVR_AE: case EVR_AS: case EVR_CS: case EVR_DA: case EVR_DS: case EVR_DT:
            case EVR_IS: case EVR_LO: case EVR_LT: case EVR_PN: case EVR_SH: case EVR_ST:
            case EVR_TM: case EVR_UC: case EVR_UR: case EVR_UT: case EVR_UI:
                if (DcmByteString* text = dynamic_cast<DcmByteString*>(&object)) {
                    if (text->valueLoaded()) {
                        byteString(*text, level);
                        return;
                    }
                }
                break;
            default:
                break;
        }
        // Whatever else there is, the toolkit prints at its place.
        pass();
        // This branch does not go through lineStart, so the flag has to be set here.
        m_elementPrinted = true;
        // The toolkit writes straight to m_out. Without the pass() before it, this element would
        // appear ahead of the lines still waiting in the buffer.
        object.print(m_out, 0, level);
    }

    void byteString(DcmByteString& element, int level) {
        char* value = nullptr;
        Uint32 length = 0;
        element.getString(value, length);
        if (value == nullptr || length == 0) {
            infoLine(element, level, "(no value available)");
            return;
        }
        // A UID found in the toolkit's dictionary is shown by name, with '=' in front and no
        // brackets: 1.2.840.10008.1.2 becomes =LittleEndianImplicit. An unknown UID falls through
        // and is printed in brackets like other text.
        if (element.ident() == EVR_UI) {
            const char* const name = dcmFindNameOfUID(value);
            if (name != nullptr && *name != '\0') {
                m_info.assign(1, '=');
                m_info += name;
                infoLine(element, level, m_info.c_str());
                return;
            }
        }
        lineStart(element.getTag(), level);
        m_text += '[';
        // Counts the characters that are written, which escaping can change, so that the '#' still
        // lands in its column. The length shown after the '#' remains the element's own length
        // field.
        size_t printed = length;
        if (m_values == PeerValues::Escaped && hasControlByte(value, length)) {
            const std::string escaped = printablePeerText(std::string(value, length), std::string::npos);
            m_text += escaped;
            printed = escaped.size();
        } else {
            m_text.append(value, length);
        }
        m_text += ']';
        // The 2 stands for the brackets: a value of 10 bytes takes 12 characters of the column.
        lineEnd(printed + 2, element.getLengthField(), element.getVM(), tagName(element));
    }

    void sequence(DcmSequenceOfItems& sequence, int level) {
        const bool undefined = sequence.getLengthField() == DCM_UndefinedLength;
        m_info = undefined ? "(Sequence with undefined length #=" : "(Sequence with explicit length #=";
        appendNumber(m_info, sequence.card());
        m_info += ')';
        // infoLine copies m_info into the line at once. That must happen before the loop, since
        // nested items and sequences overwrite the same string.
        infoLine(sequence, level, m_info.c_str());
        for (DcmObject* item = sequence.nextInContainer(nullptr); item != nullptr;
             item = sequence.nextInContainer(item)) {
            if (item->ident() == EVR_item) {
                this->item(static_cast<DcmItem&>(*item), level + 1);
            } else {
                pass();
                item->print(m_out, 0, level + 1);
            }
        }
        // The closing line is printed for an explicit length too, where only its wording differs.
        delimiter(m_sequenceEnd, DCM_SequenceDelimitationItemTag, level,
                  undefined ? "(SequenceDelimitationItem)"
                            : "(SequenceDelimitationItem for re-encod.)");
    }

    // Each nesting step adds a level: a sequence at level 1 has its items at level 2 and their
    // elements at level 3, and the closing line returns to the item's own level.
    void item(DcmItem& item, int level) {
        const bool undefined = item.getLengthField() == DCM_UndefinedLength;
        m_info = undefined ? "(Item with undefined length #=" : "(Item with explicit length #=";
        appendNumber(m_info, item.card());
        m_info += ')';
        infoLine(item, level, m_info.c_str());
        children(item, level + 1);
        delimiter(m_itemEnd, DCM_ItemDelimitationItemTag, level,
                  undefined ? "(ItemDelimitationItem)" : "(ItemDelimitationItem for re-encoding)");
    }

    // A line of a text in place of a value, with the object's length and VM.
    void infoLine(DcmObject& object, int level, const char* info) {
        lineStart(object.getTag(), level);
        m_text += info;
        lineEnd(std::strlen(info), object.getLengthField(), object.getVM(), tagName(object));
    }

    // The end of a sequence or item: a tag of its own, length and VM 0.
    void delimiter(std::optional<DcmTag>& tag, const DcmTagKey& key, int level, const char* info) {
        // The tag is made at the first delimiter and kept for later ones, so its name is looked up
        // once per dump.
        if (!tag) tag.emplace(key);
        lineStart(*tag, level);
        m_text += info;
        lineEnd(std::strlen(info), 0, 0, tag->getTagName());
    }

    // The object's own tag looks its name up once and keeps it; the
    // toolkit's print asks it the same way.
    static const char* tagName(DcmObject& object) {
        // getTagName is not const because it stores the name in the tag. Calling it on a local
        // copy would return a pointer that dies with the copy.
        return const_cast<DcmTag&>(object.getTag()).getTagName();
    }

    void lineStart(const DcmTag& tag, int level) {
        m_elementPrinted = true;
        // Two blanks per level below the first: level 3 is indented by four.
        if (level > 1) m_text.append(static_cast<size_t>(2 * (level - 1)), ' ');
        if (tag.getGTag() == 0xffff && tag.getETag() == 0xffff) {
            m_text += "(\?\?\?\?,\?\?\?\?)";
        } else {
            m_text += '(';
            appendHex4(tag.getGTag());
            m_text += ',';
            appendHex4(tag.getETag());
            m_text += ')';
        }
        m_text += ' ';
        m_text += DcmVR(tag.getVR()).getVRName();
        m_text += ' ';
    }

    void lineEnd(size_t printed, Uint32 length, unsigned long vm, const char* name) {
        // A text that fills the column or exceeds it gets no padding and is not cut; the test also
        // keeps the unsigned subtraction from wrapping.
        if (printed < kValueColumn) m_text.append(kValueColumn - printed, ' ');
        m_text += " # ";
        if (length == DCM_UndefinedLength)
            m_text += "u/l";
        else
            appendNumber(m_text, length, 3);
        m_text += ',';
        appendNumber(m_text, vm, 2);
        m_text += ' ';
        m_text += name;
        m_text += '\n';
        // Checked only here, so a block handed on from this point ends with a complete line.
        if (m_text.size() >= kBlock) pass();
    }

    void appendHex4(Uint16 value) {
        static const char kDigits[] = "0123456789abcdef";
        const char digits[4] = {kDigits[(value >> 12) & 0xf], kDigits[(value >> 8) & 0xf],
                                kDigits[(value >> 4) & 0xf], kDigits[value & 0xf]};
        m_text.append(digits, 4);
    }

    // Decimal, right-aligned in `width` characters as the stream's setw
    // with a blank fill does.
    static void appendNumber(std::string& text, unsigned long value, size_t width = 0) {
        char digits[24];
        size_t count = 0;
        // Digits are filled in from the end of the array, and the do loop makes 0 come out as "0".
        // For 42 with width 3, '2' then '4' are stored, count is 2, and one blank goes in front. A
        // number wider than `width` is written in full.
        do {
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (count < width) text.append(width - count, ' ');
        text.append(digits + sizeof digits - count, count);
    }

    static bool hasControlByte(const char* value, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            // Where char is signed, a byte from 0x80 up would be negative and pass for a control
            // byte, so accented or multi-byte text would be escaped without this cast.
            const unsigned char c = static_cast<unsigned char>(value[i]);
            if (c < 0x20 || c == 0x7f) return true;
        }
        return false;
    }

    void pass() {
        if (m_text.empty()) return;
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }

    std::ostream& m_out;
    const PeerValues m_values;
    std::string m_text;
    // Scratch text for the info lines, kept as a member so that its memory is reused.
    std::string m_info;
    std::optional<DcmTag> m_sequenceEnd, m_itemEnd;
    bool m_elementPrinted = false;
};

}  // namespace

void printDataset(std::ostream& out, DcmDataset& dataset, PeerValues values) {
    DumpWriter(out, values).dataset(dataset);
}

}  // namespace wlscu
