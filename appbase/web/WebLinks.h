#pragma once
// The program's addresses on the maker's site: the web links of the help, home, contact and follow
// commands ("visit-from-product.php" with the product word, version and target) and the update
// service's question ("upgrade-detect.php" with the system and the product). The site and the service
// are configured in "configs.xml"; without them no link is opened and no question is asked.

#include <string>

namespace PECTRL {

/// Where the product's links point and what they carry.
struct WEB_LINK_CONTEXT {
    std::string site;     ///< "http[s]://host[:port][/path]", no trailing slash; empty: no links
    std::string product;  ///< the product word
    std::string version;  ///< the version text
    std::string language; ///< the language id appended as "&lang="; empty: none
};

/// The configured base address when it is usable: "http://" or "https://", a host, no white space or
/// control character, no query or fragment; a trailing slash is dropped. Empty otherwise.
std::string usableWebAddress(const std::string& configured);

/// The web link: "<site>/visit-from-product.php?product=<product>&ver=<version>&target=<target>", then
/// "&lang=<language>" when set and "&<key>=<value>" when both are given. Empty without a site.
std::string BuildWebUrl(const WEB_LINK_CONTEXT& context, const std::string& target, const char* key = nullptr,
                        const char* value = nullptr);

/// Opens a web link in the desktop's browser (the shell's opener); false for an empty link or when the
/// opener cannot start. Failures are not reported to the user.
bool OpenWebLink(const std::string& url);
/// The links of the About box and the crash notice.
bool OpenHomePage(const WEB_LINK_CONTEXT& context);
bool OpenContactPage(const WEB_LINK_CONTEXT& context);
/// The follow button's link: target "follow", "platform" = "facebook".
bool OpenFollowPage(const WEB_LINK_CONTEXT& context);

} // namespace PECTRL
