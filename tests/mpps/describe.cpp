// SPDX-License-Identifier: Apache-2.0
#include "describe.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

namespace zwltest {

namespace {

// Makes one text form of a dataset by two routes, so that either result can be compared as a plain
// string. describe() walks the elements through describeInto(), which appends to one shared string
// and adds two blanks of indent per sequence level. describePrint() reads printed lines one by one
// and takes the depth from the column of the tag. On both routes a sequence shows its item count
// instead of a value.
void describeInto(DcmItem& item, const std::string& indent, std::string& out) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        const DcmTag& tag = element->getTag();
        out += indent + tag.getXTag().toString().c_str() + " " + tag.getVRName();
        if (tag.getEVR() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            out += " items=" + std::to_string(sequence->card()) + "\n";
            for (unsigned long k = 0; k < sequence->card(); ++k)
                describeInto(*sequence->getItem(k), indent + "  ", out);
            continue;
        }
        OFString value;
        element->getOFStringArray(value);
        out += " [" + std::string(value.c_str(), value.length()) + "]\n";
    }
}

std::string trimRight(const std::string& text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::string describePrint(const std::string& print) {
    std::string out;
    size_t start = 0;
    while (start < print.size()) {
        size_t end = print.find('\n', start);
        if (end == std::string::npos) end = print.size();
        const std::string line = print.substr(start, end - start);
        // Moved on before the skips below, so that a skipped line cannot be read again.
        start = end + 1;
        const size_t tag = line.find('(');
        if (tag == std::string::npos || line.compare(tag, 5, "(fffe") == 0 ||
            line.compare(0, 1, "#") == 0)
            continue;
        // DCMTK indents items and their elements by two blanks each.
        const std::string indent(tag / 2, ' ');
        // The tag takes 11 characters and a blank, so the VR is at offset 12 and the value at 15.
        // The value ends at the last " #", which keeps an earlier one inside the value.
        const std::string vr = line.substr(tag + 12, 2);
        std::string value = trimRight(line.substr(tag + 15, line.rfind(" #") - tag - 15));
        out += indent + line.substr(tag, 11) + " " + vr;
        if (vr == "SQ") {
            // From "... #=2)" this takes the "2" between "#=" and the next parenthesis.
            const size_t count = value.find("#=");
            out += " items=" + value.substr(count + 2, value.find(')', count) - count - 2) + "\n";
            continue;
        }
        // Values printed without brackets, such as a UID shown by name, stay as they are and gain
        // brackets below.
        if (value == "(no value available)") value.clear();
        else if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            value = value.substr(1, value.size() - 2);
        out += " [" + value + "]\n";
    }
    return out;
}

std::string describe(DcmItem& item) {
    std::string out;
    describeInto(item, "", out);
    return out;
}

}  // namespace zwltest
