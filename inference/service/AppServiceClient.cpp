#include "inference/service/AppServiceClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/ipc/XIPCData.h"
#include "foundation/ipc/XIPCErrors.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/thread/XThread.h"
#include "image/model/XImage.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference/service/PredictionTimings.h"
#include "inference/service/ServiceId.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/process/ChildProcess.h"
#include "predictions/PredictChunks.h"

extern char** environ;

namespace AppService {
namespace {

void sleepMilliseconds(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/// Drops the connection when the client is connected (shared by close and the lost handler).
void closeClient(__ClientObj& obj) {
    if (obj.state.load() != 2)
        return;
    while (obj.state.load() == 1)
        sleepMilliseconds(10);
    obj.state.exchange(0);
    XIPCConnection dropped;
    {
        std::lock_guard<std::mutex> guard(obj.mutex);
        dropped = std::move(obj.connection);
        obj.connection = XIPCConnection();
    }
    dropped.invalidate();
}

/// Closes the client only when the connection that was lost is still its current one, so a late
/// report of an old connection never drops a newer one.
void closeIfCurrent(__ClientObj& obj, const __XIPCConnectionObj* lost) {
    {
        std::lock_guard<std::mutex> guard(obj.mutex);
        if (obj.connection.body() != lost)
            return;
    }
    closeClient(obj);
}

/// The environment of the service: the caller's, with the service id this client connects to, and the C
/// library's allocator asked to back its large blocks with transparent huge pages (added to the caller's
/// own tunables unless they decide it). The service starts afresh for a single photo, and the model
/// runtime's first runs touch a few hundred megabytes of new memory: in 2 MB pages instead of 4 KB ones
/// the first prediction of a new service takes about 0.4 s instead of 0.6-0.9 s.
std::vector<std::string> serviceEnvironment(const XString& serviceId) {
    const std::string idPrefix = std::string(kServiceIdVariable) + "=";
    const std::string tunablesPrefix = "GLIBC_TUNABLES=";
    const std::string hugePages = "glibc.malloc.hugetlb";
    std::string tunables;
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, idPrefix.c_str(), idPrefix.size()) == 0)
            continue;
        if (std::strncmp(*entry, tunablesPrefix.c_str(), tunablesPrefix.size()) == 0)
            tunables = *entry + tunablesPrefix.size();
        else
            variables.emplace_back(*entry);
    }
    variables.push_back(idPrefix + serviceId.utf8());
    if (tunables.find(hugePages) == std::string::npos)
        tunables += (tunables.empty() ? "" : ":") + hugePages + "=1";
    variables.push_back(tunablesPrefix + tunables);
    return variables;
}

/// The request text: {"action":"predictPersons","image":…,"icc":…,"features":…}.
std::string predictRequest(const XString& image, const XString& icc, const XString& features) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("action");
    writer.String("predictPersons");
    writer.Key("image");
    writer.String(image.utf8());
    writer.Key("icc");
    writer.String(icc.utf8());
    writer.Key("features");
    writer.String(features.utf8());
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string releaseRequest(const std::string& replyName) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("action");
    writer.String("releaseReply");
    writer.Key("reply");
    writer.String(replyName.c_str(), static_cast<rapidjson::SizeType>(replyName.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

XString launchServiceFor(__ClientObj& obj);
XIPCConnection connectionOf(__ClientObj& obj);

/// What holds the service's socket path when it is no socket of this user that a service could take
/// over, in words; empty when the path is free, or a socket of ours (a live service, or one a dead
/// service left, which a new one replaces).
std::string squattedSocket(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (!S_ISSOCK(st.st_mode))
        return S_ISREG(st.st_mode) ? "a regular file" : "a FIFO or device";
    if (st.st_uid != ::geteuid())
        return "a socket of another user (uid " + std::to_string(st.st_uid) + ")";
    return {};
}

/// How long a service found already listening may take to answer its first ping.
constexpr uint32_t kFoundServicePingMs = 2000;

/// The service's name, started first unless a service of this user already answers under it: another
/// start would only find that one and end (exit code 3), and costs a process start on every run. Empty
/// when something else holds the service's socket path: no service could listen there, and waiting for
/// one would only cost the connect time-out. `found` tells whether a listener was there already.
XString answeringOrLaunchedService(__ClientObj& obj, bool& found) {
    found = false;
    localsocket::PeerCredentials peer;
    const std::string name = obj.serviceId.utf8();
    const int probe = localsocket::connectName(name, peer);
    if (probe >= 0) {
        ::close(probe);
        found = true;
        return obj.serviceId;
    }
    const std::string path = localsocket::socketPath(name);
    if (const std::string what = squattedSocket(path); !what.empty()) {
        logMessage(XLogLevel::error, "",
                   "the inference service's socket %s is taken by %s: no service can listen there; "
                   "predictions are made in this process",
                   path.c_str(), what.c_str());
        return XString();
    }
    return launchServiceFor(obj);
}

void connectionThread(const std::shared_ptr<__ClientObj>& obj) {
    bool found = false;
    const XString name = answeringOrLaunchedService(*obj, found);
    if (name.isNull() || name.length() == 0) {
        logMessage(XLogLevel::error, "", "Failed to start service!");
        // Nobody waits for a connection that will not come.
        obj->gaveUp.store(true);
        return;
    }
    XIPCConnection connection(name);
    connection.setReplyTimeout(obj->replyTimeout);
    connection.setConnectTimeout(obj->connectTimeout);
    std::weak_ptr<__ClientObj> weak = obj;
    const __XIPCConnectionObj* body = connection.body();
    connection.setConnectionLostHandler([weak, body](const XString& error) {
        // The client's own close ends the connection as "cancelled": that is no error.
        const bool closedByUs = error.toStdString() == ipcErrorText(XIPCError::cancelled).toStdString();
        logMessageW(closedByUs ? XLogLevel::debug : XLogLevel::error, "", u"Service connection error: %s",
                    std::u16string(error.view()));
        if (auto owner = weak.lock())
            closeIfCurrent(*owner, body);
    });
    XIPCConnection previous;
    {
        std::lock_guard<std::mutex> guard(obj->mutex);
        previous = std::move(obj->connection);
        obj->connection = connection;
    }
    // A connect that overlapped an earlier one replaces its connection; left open, the old one
    // would keep the service from ever ending.
    previous.invalidate();
    // Started outside the lock: a connection that fails at once calls its lost handler right here.
    connection.start();
    obj->state.exchange(2);
    if (!found) {
        connectionOf(*obj).ping(nullptr);
        return;
    }
    // A listener that was there already must answer soon: one that takes connections and never answers
    // (not our service) would hold each prediction for the whole reply time-out. The shorter limit is
    // this ping's alone: a prediction sent meanwhile on the connection keeps the full one.
    std::string reply;
    const bool answered = connection.ping(nullptr, &reply, kFoundServicePingMs);
    if (answered)
        return;
    const std::string socket = localsocket::socketPath(std::string(name.utf8()));
    if (reply == XIPCConnection::kTimeoutReply) {
        logMessage(XLogLevel::error, "",
                   "the inference service's socket %s takes connections but gave no answer within %u ms; "
                   "predictions are made in this process",
                   socket.c_str(), kFoundServicePingMs);
    } else if (connection.isInvalidated()) {
        // Closed while the ping waited: by this client (its program ended before the answer came, which
        // is no fault and costs nothing), or lost, which the lost handler has said.
        return;
    } else {
        logMessage(XLogLevel::error, "",
                   "the inference service's socket %s answered \"%.64s\" to a ping, as no service of this "
                   "system does; predictions are made in this process",
                   socket.c_str(), reply.c_str());
    }
    closeIfCurrent(*obj, body);
}

XIPCConnection connectionOf(__ClientObj& obj) {
    // The connecting state lasts only until the connection is started; a connect that gave up (no service
    // could be started or reached) says so and ends the wait at once, and the wait is bounded anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(obj.connectTimeout);
    while (obj.state.load() == 1 && !obj.gaveUp.load() && std::chrono::steady_clock::now() < deadline)
        sleepMilliseconds(10);
    std::lock_guard<std::mutex> guard(obj.mutex);
    return obj.connection;
}

XString launchServiceFor(__ClientObj& obj) {
    XScopeTimer timer(1, "launchService");
    const XString name = obj.serviceId;
    const std::string path = obj.servicePath.utf8();
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);

    // Detached: a session of its own, no terminal, standard streams on /dev/null, the program
    // folder as current directory, started directly from an argument vector (never a shell).
    childprocess::StartOptions options;
    options.arguments = {path};
    options.environment = serviceEnvironment(name);
    options.workingFolder = folder;
    options.grouping = childprocess::Grouping::ownSession;
    std::string error;
    const pid_t pid = childprocess::start(options, &error);
    if (pid <= 0) {
        logMessage(XLogLevel::error, "", "launching the inference service: %s", error.c_str());
        return XString();
    }
    // The service is not watched; it is only collected when it ends, so it leaves no zombie.
    childprocess::collectWhenDone(pid);
    return name;
}

} // namespace

Client& Client::shared() {
    static Client client;
    return client;
}

Client::Client() : Client(XString(), AppService::serviceId()) {}

Client::Client(const XString& servicePath, const XString& id) : _obj(std::make_shared<__ClientObj>()) {
    if (servicePath.isNull() || servicePath.length() == 0) {
        const std::string folder = getProgramFolder().utf8();
        _obj->servicePath =
            XString::fromUTF8(folder + (folder.empty() || folder.back() != '/' ? "/" : "") + serviceFileName);
    } else {
        _obj->servicePath = servicePath;
    }
    _obj->serviceId = id;
}

Client::~Client() {
    close();
}

void Client::connect() {
    if (_obj->state.load() == 2)
        return;
    _obj->state.exchange(1);
    _obj->gaveUp.store(false);
    // The thread holds the body, so a client may go while its thread still runs.
    std::shared_ptr<__ClientObj> obj = _obj;
    try {
        xthread thread = xthread::start(
            XQoS::utility, "launchAppService", [obj](std::shared_ptr<void>) { connectionThread(obj); },
            nullptr);
        thread.detach();
    } catch (const std::system_error&) {
        logMessage(XLogLevel::error, "", "Failed to start service!");
    }
}

void Client::close() {
    closeClient(*_obj);
}

XIPCConnection Client::connection() {
    return connectionOf(*_obj);
}

XString Client::launchService() {
    return launchServiceFor(*_obj);
}

bool Client::requestPredictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                                   const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                                   XIPCData* sentPhoto, const PhotoSource& photoSent) {
    StepTimes times("client");
    const bool read =
        requestPredictPersons(data, image, colorSpace, std::move(featureIds), times, sentPhoto, photoSent);
    times.note("served", read ? 1 : 0);
    times.write();
    return read;
}

bool Client::requestPredictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                                   const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                                   StepTimes& times, XIPCData* sentPhoto, const PhotoSource& photoSent) {
    times.note("state", _obj->state.load());
    if (image.isEmpty() || colorSpace.isEmpty() || _obj->state.load() != 2)
        return false;

    // The photo goes into its block through the block's descriptor: the system copies it from the
    // photo's own pages, so none of the block's pages is first touched by this process.
    const uint64_t imageSize = image.serializedSize(32, true);
    const XIPCData imageBlock =
        imageSize ? XIPCData::create(makeUniqueIPCName("PredImg"), static_cast<size_t>(imageSize), false,
                                     XIPCDataFill::writer)
                  : XIPCData();
    times.mark("block");
    if (!imageBlock)
        return false;
    XIPCDataWriter writer(imageBlock);
    if (!image.serializePieces(
            32, true,
            [&writer](const void* bytes, uint64_t length) { return writer.append(bytes, length); }) ||
        !writer.finish() || writer.written() != imageSize)
        return false;
    times.mark("serialise");
    // The photo is not read here again.
    if (sentPhoto) {
        *sentPhoto = imageBlock;
        if (photoSent)
            photoSent(imageBlock);
    }
    const std::vector<uint8_t>& icc = colorSpace.iccData();
    const XIPCData iccBlock = XIPCData::create(makeUniqueIPCName("PredIcc"), icc.size(), false);
    if (!iccBlock)
        return false;
    std::memcpy(iccBlock.payload(), icc.data(), icc.size());
    const XIPCData featuresBlock = XIPCData::create(makeUniqueIPCName("PredFeats"), featureIds.size(), false);
    if (!featuresBlock)
        return false;
    auto* featureBytes = static_cast<uint8_t*>(featuresBlock.payload());
    for (size_t i = 0; i < featureIds.size(); ++i)
        featureBytes[i] = static_cast<uint8_t>(featureIds[i] & 0xFF);

    const std::string request = predictRequest(imageBlock.name(), iccBlock.name(), featuresBlock.name());
    XIPCConnection connection = this->connection();
    if (!connection)
        return false;
    times.mark("blocks");
    std::string reply;
    // Bounded by the connection's reply time-out: a service that hangs costs that long, then the
    // prediction runs here.
    if (!connection.sendMessageAndWait(reply, request.data(), request.size(), nullptr)) {
        if (connection.isInvalidated())
            closeIfCurrent(*_obj, connection.body());
        return false;
    }
    times.mark("wait");
    const XIPCData replyBlock = XIPCData::open(XString::fromUTF8(reply), true);
    if (!replyBlock)
        return false;
    // open checked the block's size word against its mapping; the reader checks every chunk
    // length against the payload.
    const bool read =
        Sibyls::readPredictionsFromBuffer(data, replyBlock.payload(), replyBlock.payloadSize()) != nullptr;
    times.mark("read");
    if (!read)
        data.clear(); // a half-read record must not reach the fallback
    // Our mapping stays readable; the service may now let go of the block.
    const std::string release = releaseRequest(reply);
    connection.sendMessage(release.data(), release.size(), nullptr, nullptr);
    return read;
}

void Client::predictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                            const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                            const PhotoSource& photoSent) {
    XIPCData sent;
    if (requestPredictPersons(data, image, colorSpace, featureIds, photoSent ? &sent : nullptr, photoSent))
        return;
    if (!sent) {
        if (photoSent)
            photoSent(XIPCData());
        Sibyls::predictPersons(data, image, colorSpace, std::move(featureIds));
        return;
    }
    // The photo's owner may have let it go: the prediction reads the copy made for the service (a blob
    // this process wrote itself).
    const XImageInfo copy = wrapImageBlob(sent.payload(), sent.payloadSize());
    if (copy.isEmpty()) {
        logMessage(XLogLevel::error, "",
                   "the photo's copy for the service cannot be read back; no prediction");
        data.clear();
        return;
    }
    Sibyls::predictPersons(data, copy, colorSpace, std::move(featureIds));
}

} // namespace AppService
