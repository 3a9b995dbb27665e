/*
 * Builds the strings of the issue report from a product, a version and a format. The name, slug,
 * format and version helpers turn those inputs into fixed words or checked text, and the address
 * builders join the results to the service addresses. Slugs, format names and checked versions
 * hold just letters, digits, dots and hyphens, so they go into a query as they are; free text
 * passes through percentEncode first.
 */
#include "issues/report_text.h"

#include "issues/service_addresses.h"

namespace zrv::issues {

std::string_view displayName(Product product) {
    switch (product) {
    case Product::Dorvane:
        return "ZRV Dorvane";
    case Product::Tessel:
        return "ZRV Tessel";
    }
    return "ZRV quelm(e)";
}

std::string_view slug(Product product) {
    switch (product) {
    case Product::Dorvane:
        return "dorvane";
    case Product::Tessel:
        return "tessel";
    }
    return "quelm-e";
}

std::string_view formatName(Format format) {
    if (format == Format::VST3) return "VST3";
    return format == Format::LV2 ? "LV2" : "AU";
}

std::string versionText(std::string_view version) {
    const bool sized = !version.empty() && version.size() <= 20;
    int dots = 0;
    bool groupsFilled = sized;
    // Starting as a dot makes a leading dot count as an empty group. "1..2" fails at its second
    // dot, "1.2." fails after the loop because the last character is a dot, and "1.2.3" passes.
    char previous = '.';
    for (char c : version) {
        if (c == '.') {
            ++dots;
            if (previous == '.') groupsFilled = false;
        } else if (c < '0' || c > '9') {
            groupsFilled = false;
        }
        previous = c;
    }
    if (!sized || !groupsFilled || dots != 2 || previous == '.') return "unknown";
    return std::string(version);
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte is the worst case, so the string does not grow again while it is
    // filled.
    out.reserve(text.size() * 3);
    for (char c : text) {
        // Without the unsigned value, a byte from 128 up could be negative and index before the
        // start of `hex`. A carriage return, 13, becomes "%0D".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string context(Product product, std::string_view version, Format format) {
    std::string text = "Plugin: ";
    text += displayName(product);
    text += "\r\nVersion: ";
    text += versionText(version);
    text += "\r\nFormat: ";
    text += formatName(format);
    return text;
}

std::string privateForm(Product product, std::string_view version, Format format) {
    std::string address(serviceAddresses().webSite);
    address += "/report/?product=";
    address += slug(product);
    address += "&version=";
    address += versionText(version);
    address += "&format=";
    address += formatName(format);
    return address;
}

std::string publicDraft(Product product) {
    std::string address(serviceAddresses().newIssue);
    address += "?title=";
    // Spaces and brackets would otherwise stand raw in the query: the third product gives
    // "ZRV%20quelm%28e%29%20issue".
    address += percentEncode(std::string(displayName(product)) + " issue");
    address += "&body=";
    address += percentEncode("What happened?\r\n\r\nSteps to reproduce:\r\n");
    return address;
}

std::string guide(Product product) {
    std::string address(serviceAddresses().webSite);
    address += "#/plugins/";
    address += slug(product);
    return address;
}

std::string email() {
    return "mailto:" + std::string(serviceAddresses().supportMail);
}

} // namespace zrv::issues
