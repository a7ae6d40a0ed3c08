/*
 * Asks an update service for a version number and keeps what the user interface needs to know
 * about it. Start builds the address, applies the weekly interval and passes httpGet a callback.
 * On a worker, httpGetSync fills a bounded body, and Reply parses it and updates the result under
 * _lock. A separate shared Pending object then signals that the callback is done, which
 * WaitForReply and the destructor wait for. A failed or malformed answer ends in the log and
 * leaves the result as it was.
 */
#include "appbase/web/UpdateCheck.h"

#include <curl/curl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "appbase/web/WebLinks.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {

// FILETIME counts steps of 100 nanoseconds, so ten million of them make one second.
constexpr uint64_t kFileTimeSecond = 10000000ULL;
constexpr uint64_t kSecondsPerDay = 86400ULL;

/// libcurl's global state, set up once for the process.
bool curlReady() {
    // The language initialises a local static once even if several threads arrive together. A
    // failure is remembered too: later calls return false without another attempt.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct Receiver {
    std::string* body;
    size_t limit;
    // Tells the refusal in receive() apart from other write errors, so that httpGetSync can name
    // the cause.
    bool tooLong = false;
};

// libcurl may deliver the body in several chunks, so the limit applies to the sum and is tested
// before appending. With a limit of 256 and 250 bytes held, a chunk of 6 is taken and a chunk of 7
// ends the transfer.
size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    const size_t n = size * count;
    if (r->body->size() + n > r->limit) {
        r->tooLong = true;
        return 0; // ends the transfer with a write error
    }
    r->body->append(data, n);
    return n;
}

std::string escaped(CURL* curl, const std::string& text) {
    char* e = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    // The escaped text belongs to libcurl's allocator, so it is copied first and released here;
    // curl_free accepts null.
    curl_free(e);
    return out;
}

std::string programName() {
    // With the error_code overload an unreadable link gives an empty name instead of an exception.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}

} // namespace

// Owned jointly by the callback and any waiter, so the mutex and condition stay alive through the
// final notify even when the CUpdateCheck is destroyed right after the wait ends.
struct CUpdateCheck::Pending {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
};

bool httpGetSync(const std::string& url, const std::string& userAgent, const HTTP_GET_LIMITS& limits,
                 std::string& body, std::string& error) {
    body.clear();
    error.clear();
    if (!curlReady()) {
        error = "the HTTP library could not be initialised";
        return false;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        error = "the HTTP library could not be initialised";
        return false;
    }
    Receiver receiver{&body, limits.maxBytes};
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore ends as its own 3xx status and is rejected below as not being 200.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // Stops early when the server announces a larger size; receive() covers answers whose length
    // is not known beforehand.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.empty() ? "XDownloader/1.0 (Linux)" : userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        error =
            receiver.tooLong ? "the answer is too long" : (message[0] ? message : curl_easy_strerror(result));
        body.clear();
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports CURLE_OK for an HTTP error page as well, so the status needs its own test.
    if (status != 200) {
        error = "HTTP status " + std::to_string(status);
        body.clear();
        return false;
    }
    return true;
}

void httpGet(const std::string& url, const std::string& product, const HTTP_GET_LIMITS& limits,
             HttpGetCallback callback) {
    if (url.empty() || !callback)
        return;
    const std::string agent = osVersionText(product);
    // The task captures copies, so the caller's strings may be gone by the time it runs. The
    // callback is called after success and failure alike; an empty error text means success.
    dispatchAsyncCurrentQoS(XDispatchTask(XDispatchTaskKind::lazy, "download", 1, [=] {
        std::string body, error;
        httpGetSync(url, agent, limits, body, error);
        callback(error, body);
    }));
}

std::string osVersionText(const std::string& product) {
    struct utsname names {};
    const std::string release = uname(&names) == 0 ? names.release : "";
    return (product.empty() ? programName() : product) + "(Linux " + release + ")";
}

// The first test also keeps the unsigned subtraction from wrapping. Both divisions round down: 6
// days and 23 hours count as 6 and are not due, while exactly 604800 seconds count as 7 and are.
bool updateCheckDue(uint64_t now, uint64_t lastCheck) {
    if (now <= lastCheck)
        return false;
    const uint64_t seconds = (now - lastCheck) / kFileTimeSecond;
    return seconds / kSecondsPerDay >= 7;
}

bool parseUpdateAnswer(std::string_view body, uint32_t& version) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0, end = body.size();
    while (begin < end && space(body[begin]))
        ++begin;
    while (end > begin && space(body[end - 1]))
        --end;
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. A blank body fails here
    // too.
    if (end == begin || end - begin > 8)
        return false;
    uint32_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = body[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        // Each digit shifts in four bits; setting 0x20 turns 'A' into 'a', which gives 10. The
        // text "1020300" becomes 0x01020300, shown as 1.2.3.
        value = value << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    version = value;
    return true;
}

std::string versionText(uint32_t packed) {
    return std::to_string(packed >> 24) + "." + std::to_string(packed >> 16 & 0xFF) + "." +
           std::to_string(packed >> 8 & 0xFF);
}

std::string updateCheckAddress(const std::string& service, const std::string& product) {
    const std::string base = usableWebAddress(service);
    if (base.empty() || !curlReady())
        return {};
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {};
    struct utsname names {};
    std::string system = "Linux(";
    // If uname fails, the question is still sent, with "Linux()" as the system.
    if (uname(&names) == 0)
        system += names.release;
    system += ")";
    return base + "/upgrade-detect.php?os=" + escaped(curl.get(), system) +
           "&product=" + escaped(curl.get(), product);
}

CUpdateCheck::CUpdateCheck(uint32_t runningVersion) : _running(runningVersion) {
    _newestText = versionText(runningVersion);
}

CUpdateCheck::~CUpdateCheck() {
    // The callback holds a plain pointer to this object, so destruction has to wait until the
    // callback has finished with it.
    WaitForReply(UINT32_MAX);
}

bool CUpdateCheck::Start(const std::string& service, const std::string& product, uint64_t now,
                         uint64_t& lastCheck, const HTTP_GET_LIMITS& limits) {
    const std::string url = updateCheckAddress(service, product);
    if (url.empty() || !updateCheckDue(now, lastCheck))
        return false;
    // Set when the question is sent, not when it is answered, so a failed check also waits a week
    // for the next one.
    lastCheck = now;
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Stored before the dispatch, so a waiter can already find the question when the worker
        // starts.
        _pending = pending;
    }
    httpGet(url, product, limits, [this, pending](const std::string& error, const std::string& body) {
        // The result is stored before answered is set, so whoever wakes up finds it in place.
        Reply(error, body);
        std::lock_guard<std::mutex> guard(pending->lock);
        pending->answered = true;
        pending->done.notify_all();
    });
    return true;
}

void CUpdateCheck::Reply(const std::string& error, const std::string& body) {
    uint32_t version = 0;
    if (!error.empty()) {
        logMessage(XLogLevel::info, "", "update check: %s", error.c_str());
        return;
    }
    if (!parseUpdateAnswer(body, version)) {
        logMessage(XLogLevel::warning, "", "update check: the answer is not a version number");
        return;
    }
    // The major number sits in the highest byte, so a plain comparison follows version order:
    // 0x02000000 is above 0x01FFFFFF.
    if (version <= _running)
        return;
    // Text and flag change under one lock, so NewVersion cannot see the flag with the old text.
    std::lock_guard<std::mutex> guard(_lock);
    _newestText = versionText(version);
    _newVersion = true;
}

bool CUpdateCheck::NewVersion(std::string& text) const {
    std::lock_guard<std::mutex> guard(_lock);
    if (_newVersion)
        text = _newestText;
    return _newVersion;
}

bool CUpdateCheck::NewVersionTooltip(std::u16string& text) const {
    std::string version;
    if (!NewVersion(version))
        return false;
    text = std::u16string(localization::dictionary::shared().getString(u"IDS_TOOLTIP_NEWVERSION")) + u" (" +
           utf8ToUTF16(version) + u")";
    return true;
}

bool CUpdateCheck::WaitForReply(uint32_t ms) const {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // The pointer is copied so that _lock is free during the wait; Reply needs it to store a
        // newer version.
        pending = _pending;
    }
    if (!pending)
        return true;
    std::unique_lock<std::mutex> lock(pending->lock);
    // The predicate covers an answer that came before the wait as well as spurious wake-ups; a
    // timeout gives false.
    return pending->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pending->answered; });
}

} // namespace PECTRL
