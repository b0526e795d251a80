// SPDX-License-Identifier: Apache-2.0
#include "entrydetails.h"

#include "peertext.h"
#include "responsecodec.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvr.h"

namespace entrydetails {

namespace {

// Turns a DICOM dataset into lines of text with a nesting depth. describeEncoded decodes the
// stored bytes and passes the dataset to describe, which converts a copy to UTF-8 where the
// library supports it and then walks that copy. describeItem and describeElement call each other
// for nested sequences and append to one shared vector, so the lines keep the order of the
// dataset. Values of the binary types listed here are shown only by their length.
bool isBinary(DcmEVR vr) {
    switch (vr) {
    case EVR_OB:
    case EVR_OW:
    case EVR_OF:
    case EVR_OD:
    case EVR_OL:
    case EVR_OV:
    case EVR_UN:
    case EVR_ox:
    case EVR_px:
        return true;
    default:
        return false;
    }
}

std::string tagText(DcmTag& tag) {
    return std::string(tag.toString().c_str());
}

std::string nameOf(DcmTag& tag) {
    const char* name = tag.getTagName();
    return name != nullptr ? std::string(name) : std::string("Unknown Tag");
}

std::string valueText(DcmElement& element) {
    const Uint32 length = element.getLength();
    if (isBinary(element.getTag().getEVR()))
        return "(" + std::to_string(length) + " bytes)";
    OFString value;
    // An element of length 0 skips the read and shows an empty value; "unreadable" is kept for
    // values that have bytes but cannot be turned into a string.
    if (length > 0 && element.getOFStringArray(value, OFTrue).bad())
        return "(" + std::to_string(length) + " bytes, unreadable)";
    while (!value.empty() && value[value.size() - 1] == '\0') value.erase(value.size() - 1);
    // Newlines of multi-line texts and any other control character are
    // shown escaped: every attribute stays on its own line.
    return wlscu::printablePeerText(std::string(value.c_str(), value.size()), kMaxValueChars);
}

void describeItem(DcmItem& item, int depth, std::vector<Line>& lines);

void describeElement(DcmElement& element, int depth, std::vector<Line>& lines) {
    // A copy, because looking up the name is not a const operation on a tag: it stores the name it
    // found in the tag.
    DcmTag tag = element.getTag();
    const std::string head =
        tagText(tag) + " " + DcmVR(tag.getEVR()).getVRName() + "  " + nameOf(tag);
    if (tag.getEVR() == EVR_SQ) {
        // The cast is valid only because the VR was tested for SQ just before.
        auto& sequence = static_cast<DcmSequenceOfItems&>(element);
        const unsigned long items = sequence.card();
        lines.push_back({depth, head + "  (" + std::to_string(items) +
                                    (items == 1 ? " item)" : " items)")});
        for (unsigned long i = 0; i < items; ++i) {
            // Items are numbered from 1. For a sequence at depth 0, the item's line has depth 1
            // and its attributes have depth 2.
            lines.push_back({depth + 1, "Item " + std::to_string(i + 1)});
            describeItem(*sequence.getItem(i), depth + 2, lines);
        }
        return;
    }
    lines.push_back({depth, head + "  = " + valueText(element)});
}

void describeItem(DcmItem& item, int depth, std::vector<Line>& lines) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        if (element != nullptr) describeElement(*element, depth, lines);
    }
}

}  // namespace

std::vector<Line> describe(const DcmDataset& dataset) {
    std::vector<Line> lines;
    // A copy: the decoding rewrites values (and the character set) in place.
    DcmDataset copy(dataset);
    // Read before the conversion, which replaces this attribute with the set it converts to. It
    // stays empty when the response declares no set.
    OFString declared;
    copy.findAndGetOFStringArray(DCM_SpecificCharacterSet, declared);
#ifdef DCMTK_ENABLE_CHARSET_CONVERSION
    const OFCondition decoded = copy.convertToUTF8();
    if (decoded.bad()) {
        lines.push_back({0, "(values not decoded from " +
                                (declared.empty() ? std::string("the default character set")
                                                  : "\"" + wlscu::printablePeerText(declared.c_str()) + "\"") +
                                ": " + decoded.text() + ")"});
        // A conversion that fails midway may already have rewritten some values, so the copy is
        // taken afresh and every value is shown as it arrived.
        copy = dataset;
    } else if (declared.empty()) {
        // The decoding declares the set it decoded to; the response had none.
        copy.findAndDeleteElement(DCM_SpecificCharacterSet);
    } else {
        // The set the values came in, not the one they were decoded to.
        copy.putAndInsertOFStringArray(DCM_SpecificCharacterSet, declared);
    }
#endif
    describeItem(copy, 0, lines);
    return lines;
}

std::vector<Line> describeEncoded(const std::string& encodedResponse) {
    if (encodedResponse.empty()) return {{0, "(the response had no identifier)"}};
    const std::unique_ptr<DcmDataset> dataset = wlscu::decodeResponse(encodedResponse);
    if (!dataset) return {{0, "(the response could not be read back)"}};
    return describe(*dataset);
}

std::string joined(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        // A line at depth 2 starts with four blanks.
        text.append(static_cast<size_t>(line.depth) * 2, ' ');
        text += line.text;
        text += '\n';
    }
    return text;
}

}  // namespace entrydetails
