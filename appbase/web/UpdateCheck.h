#pragma once
// The update check: at most once a week one HTTP(S) GET asks the configured update service for the
// newest version number (hexadecimal text of the packed major.minor.patch.build form) and, when it is
// newer than the running one, the toolbar may show a new-version button. The answer is kept in memory,
// bounded in size and time, and only ever read as a number: nothing is downloaded to disk or run.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace PECTRL {

/// The bounds of one GET.
struct HTTP_GET_LIMITS {
    size_t maxBytes = 256;        ///< a longer answer is an error
    long timeoutMs = 15000;       ///< the whole transfer
    long connectTimeoutMs = 5000; ///< the connection alone
};

/// One GET with libcurl: HTTP or HTTPS only (certificates and host names verified), no redirects, no
/// cookies, no proxy from the environment beyond libcurl's own rules. True with the body for a 200
/// answer within the limits; false with an error text otherwise.
bool httpGetSync(const std::string& url, const std::string& userAgent, const HTTP_GET_LIMITS& limits,
                 std::string& body, std::string& error);

/// httpGetSync on a dispatch worker of the calling thread's class; the callback (error text, body) runs
/// there. Nothing happens for an empty URL or without a callback.
using HttpGetCallback = std::function<void(const std::string& error, const std::string& body)>;
void httpGet(const std::string& url, const std::string& product, const HTTP_GET_LIMITS& limits,
             HttpGetCallback callback);

/// The user-agent text: "<product>(Linux <release>)" (the program's file name for an empty product).
std::string osVersionText(const std::string& product);

/// Days since the last check (FILETIME values) reach 7; a last check in the future (clock set back)
/// or at this very moment gives false.
bool updateCheckDue(uint64_t now, uint64_t lastCheck);

/// The service's answer read strictly: optional white space, 1 to 8 hexadecimal digits, optional
/// white space, nothing else. False for anything else.
bool parseUpdateAnswer(std::string_view body, uint32_t& version);

/// "%d.%d.%d" of bits 24-31, 16-23 and 8-15 of a packed version.
std::string versionText(uint32_t packed);

/// The question to the service: "<service>/upgrade-detect.php?os=<system>&product=<product>" with the
/// values URL-encoded; empty when the configured address is not usable (see usableWebAddress).
std::string updateCheckAddress(const std::string& service, const std::string& product);

/// The application's update check and what it found.
class CUpdateCheck {
public:
    /// The running version, packed.
    explicit CUpdateCheck(uint32_t runningVersion);
    ~CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    /// At the end of a start: when a service is configured and the check is due, asks it (on a worker)
    /// and sets `lastCheck` to `now` (the caller stores it in "settings.xml"). True when a question was
    /// sent.
    bool Start(const std::string& service, const std::string& product, uint64_t now, uint64_t& lastCheck,
               const HTTP_GET_LIMITS& limits = {});
    /// The answer: an error or a malformed body changes nothing; a newer version is remembered.
    void Reply(const std::string& error, const std::string& body);
    /// True once a newer version is known; its text into `text`.
    bool NewVersion(std::string& text) const;
    /// The new-version button's text and tooltip: "<IDS_TOOLTIP_NEWVERSION> (<version>)"; false (text
    /// untouched) while no newer version is known. The top panel asks on its timer until it is true.
    bool NewVersionTooltip(std::u16string& text) const;
    /// Waits until the question sent last has been answered (or failed); true when none is pending.
    bool WaitForReply(uint32_t ms) const;

private:
    struct Pending;
    const uint32_t _running;
    mutable std::mutex _lock;
    bool _newVersion = false;
    std::string _newestText;
    std::shared_ptr<Pending> _pending;
};

} // namespace PECTRL
