#include "describe.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

namespace zwltest {

namespace {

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

}  // namespace

std::string describe(DcmItem& item) {
    std::string out;
    describeInto(item, "", out);
    return out;
}

}  // namespace zwltest
