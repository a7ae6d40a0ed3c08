#include "service/ServiceApp.h"

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "foundation/data/XSerializable.h"
#include "foundation/ipc/XIPCReadGuard.h"
#include "foundation/log/XLog.h"
#include "foundation/log/XStepTimings.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "image/model/XImageDataProvider.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference/service/PredictionTimings.h"
#include "inference/service/ServiceId.h"
#include "predictions/PredictChunks.h"

namespace service_detail {
namespace {

/// The dispatcher of one connection: it tells the App which connection a request came from, so
/// that a reply block stays with the client that asked for it. The connection's body owns it
/// (through its connection-lost handler), so it lives exactly as long as the connection.
class ConnectionDispatcher final : public IXIPCMessageDispatcher {
public:
    ConnectionDispatcher(App& app, uint64_t owner) : _app(app), _owner(owner) {}
    void dispatchMessage(const rapidjson::Document& request, const XIPCReplyFunction& reply) override {
        _app.dispatchMessageFrom(_owner, request, reply);
    }
    App& app() const { return _app; }

private:
    App& _app;
    uint64_t _owner;
};

/// The string member of a request, or null when missing or not a string.
const rapidjson::Value* stringMember(const rapidjson::Document& request, const char* name) {
    auto member = request.FindMember(name);
    if (member == request.MemberEnd() || !member->value.IsString())
        return nullptr;
    return &member->value;
}

XString toXString(const rapidjson::Value& value) {
    return XString::fromUTF8(std::string_view(value.GetString(), value.GetStringLength()));
}

/// Reads `length` payload bytes from `offset` of the block into `to`, in pieces on the cores: the
/// system's copy and the first touch of the destination's pages share them.
bool readBlockInPieces(const XIPCData& block, uint64_t offset, uint8_t* to, uint64_t length) {
    const std::vector<XSplitRange> pieces = splitRange(length, uint64_t{4} << 20, uint64_t{2} << 20);
    std::atomic<bool> failed{false};
    XDispatchTask task(XDispatchTaskKind::compute, "read_image", pieces.size());
    task.setBody([&](uint64_t index) {
        const XSplitRange& piece = pieces[index];
        if (!block.read(offset + piece.start, to + piece.start, piece.length))
            failed = true;
    });
    return !pieces.empty() && dispatchSyncCurrentQoS(std::move(task)) && !failed;
}

/// Counts a task of the App as under way until its body has ended.
class TaskUnderWay {
public:
    explicit TaskUnderWay(std::atomic<int64_t>& count) : _count(count) {}
    ~TaskUnderWay() { --_count; }
    TaskUnderWay(const TaskUnderWay&) = delete;
    TaskUnderWay& operator=(const TaskUnderWay&) = delete;

private:
    std::atomic<int64_t>& _count;
};

} // namespace
} // namespace service_detail

using namespace service_detail;

App& App::shared(int64_t argc, XConsoleArgvType* argv) {
    static App app(argc, argv);
    return app;
}

App::App(int64_t argc, XConsoleArgvType* argv)
    : XConsoleApp<App>(argc, argv), _serviceId(AppService::serviceId()) {
    _stateQueue = createDispatchQueue(false, XQoS::utility, "state");
    _inferenceQueue = createDispatchQueue(false, XQoS::userInitiated, "AI");
}

// ---- run ----

int App::run() {
    // md1 first and alone: every prediction needs it first, and loaded beside the parsers it took twice
    // as long (some 0.25 s against 0.12 s), about when the first photo comes in. The parsers load
    // beside each other once it is in; a prediction reaches them only after its detector's input is made.
    dispatchPreload(Sibyls::SibylName::md1, [this] {
        for (const Sibyls::SibylName parser : {Sibyls::SibylName::ms2, Sibyls::SibylName::ms1})
            dispatchPreload(parser, {});
    });

    XIPCListener listener = XIPCListener::create(_serviceId, this);
    if (!listener || !listener.start()) {
        logMessage(XLogLevel::error, "", "Failed to create service listener!");
        return -1;
    }

    int idleCount = 0;
    while (idleCount < idleChecks) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::lock_guard<std::mutex> guard(_stateMutex);
        if (!_connections.empty())
            idleCount = 0;
        else
            ++idleCount;
    }

    // The listener stops before the guard is given up: a service started meanwhile ends at once
    // instead of listening beside this one, and the socket file is removed by its owner.
    listener.invalidate();
    if (!listener.wait(1000))
        logMessage(XLogLevel::error, "", "Service listener did not stop in time!");
    endExclusiveProcess();
    // Work still under way now was asked for by clients that have all gone (a request they stopped
    // waiting for, or left before its answer), or is a preload that no prediction will use: nobody waits
    // for it. The program ends without it rather than outlive its clients by as long as it takes (a
    // service that was stopped or starved meanwhile may still have most of a large photo to predict).
    if (_tasksUnderWay.load() != 0) {
        _leftWorkUnderWay = true;
        logMessage(XLogLevel::info, "", "Service ends with work under way that no client waits for.");
        return 0;
    }
    // Work already queued ends before the program does, so no task outlives the objects it uses.
    waitForWork();
    return 0;
}

void App::waitForWork() {
    // A preload may queue others: the queues are waited for until no new one has come.
    for (size_t waited = 0;;) {
        std::vector<XDispatchQueueRef> queues;
        {
            std::lock_guard<std::mutex> guard(_stateMutex);
            if (waited == _preloadQueues.size())
                break;
            queues.assign(_preloadQueues.begin() + static_cast<std::ptrdiff_t>(waited), _preloadQueues.end());
        }
        for (const XDispatchQueueRef& queue : queues)
            waitSerialQueue(queue);
        waited += queues.size();
    }
    waitSerialQueue(_inferenceQueue);
    waitSerialQueue(_stateQueue);
}

void App::dispatchPreloadTask(std::function<void()> body) {
    XDispatchQueueRef queue;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(_stateMutex);
        name = "preload-" + std::to_string(_preloadCounter++);
        queue = createDispatchQueue(false, XQoS::userInitiated, name);
        _preloadQueues.push_back(queue);
    }
    ++_tasksUnderWay;
    dispatchAsync(queue, XDispatchTask(XDispatchTaskKind::lazy, name, 1, [this, body = std::move(body)] {
                      const TaskUnderWay counted(_tasksUnderWay);
                      body();
                  }));
}

void App::dispatchPreload(Sibyls::SibylName model, std::function<void()> loaded) {
    dispatchPreloadTask([this, model, loaded = std::move(loaded)] {
        AppService::StepTimes times((std::string("preload ") + Sibyls::sibylNameText(model)).c_str());
        times.note("since-start", msSinceProcessStart() / 1000);
        preloadModel(model);
        times.mark("load");
        if (loaded)
            loaded();
        warmUpModel(model);
        times.mark("warm");
        times.write();
    });
}

void App::preloadModel(Sibyls::SibylName model) {
    Sibyls::loadModel(Sibyls::ModelCache::shared(), model);
}

void App::warmUpModel(Sibyls::SibylName model) {
    // A blank run while the client still reads its photo, so that the first prediction runs at the speed
    // of later ones (the runtime's first run of md1 takes about 0.3 s, later ones 0.08 s). Once a
    // prediction is asked for, none starts: it would only delay it.
    Sibyls::warmUpModel(Sibyls::ModelCache::shared().find(model), 1,
                        [this] { return _predictionsAsked.load() != 0; });
}

// ---- connections ----

bool App::shouldListenerAcceptConnection(XIPCListener /*listener*/, XIPCConnection connection) {
    const uint64_t owner = ++_connectionCounter;
    auto dispatcher = std::make_shared<ConnectionDispatcher>(*this, owner);
    connection.setMessageDispatcher(dispatcher.get());
    // The handler keeps the dispatcher alive with the connection; it names the connection by its
    // number rather than holding a handle, which would keep the connection's body alive forever.
    connection.setConnectionLostHandler(
        [dispatcher, owner](const XString&) { dispatcher->app().connectLost(owner); });
    dispatchTaskOnQueue(_stateQueue, XDispatchMode::synchronous,
                        XDispatchTask(XDispatchTaskKind::lazy, "new_connection", 1,
                                      [this, owner, connection] { addConnection(owner, connection); }));
    connection.start();
    return true;
}

void App::connectLost(uint64_t owner) {
    dispatchAsync(_stateQueue, XDispatchTask(XDispatchTaskKind::lazy, "drop_connection", 1,
                                             [this, owner] { removeConnection(owner); }));
}

void App::addConnection(uint64_t owner, const XIPCConnection& connection) {
    std::lock_guard<std::mutex> guard(_stateMutex);
    _connections.emplace(owner, connection);
}

void App::removeConnection(uint64_t owner) {
    std::vector<XIPCData> released; // unmapped outside the lock
    std::lock_guard<std::mutex> guard(_stateMutex);
    _connections.erase(owner);
    for (auto it = _replies.begin(); it != _replies.end();) {
        if (it->second.owner == owner) {
            released.push_back(std::move(it->second.block));
            it = _replies.erase(it);
        } else {
            ++it;
        }
    }
}

size_t App::liveConnectionCount() const {
    std::lock_guard<std::mutex> guard(_stateMutex);
    return _connections.size();
}

// ---- requests ----

void App::dispatchMessage(const rapidjson::Document& request, const XIPCReplyFunction& reply) {
    dispatchMessageFrom(0, request, reply);
}

void App::dispatchMessageFrom(uint64_t owner, const rapidjson::Document& request,
                              const XIPCReplyFunction& reply) {
    if (!request.IsObject()) {
        reply(ServiceReplies::notProcessed);
        return;
    }
    const rapidjson::Value* action = stringMember(request, "action");
    if (!action) {
        reply(ServiceReplies::notProcessed);
        return;
    }
    const std::string_view actionText(action->GetString(), action->GetStringLength());
    if (actionText == "releaseReply") {
        // A client that has read its reply block lets the service close it.
        const rapidjson::Value* name = stringMember(request, "reply");
        if (!name) {
            reply(ServiceReplies::incorrectArguments);
            return;
        }
        reply(releaseReply(owner, std::string(name->GetString(), name->GetStringLength()))
                  ? "OK"
                  : ServiceReplies::unknownReply);
        return;
    }
    if (actionText != "predictPersons") {
        reply(ServiceReplies::notProcessed);
        return;
    }
    const rapidjson::Value* image = stringMember(request, "image");
    const rapidjson::Value* icc = image ? stringMember(request, "icc") : nullptr;
    const rapidjson::Value* features = icc ? stringMember(request, "features") : nullptr;
    if (!features) {
        reply(ServiceReplies::incorrectArguments);
        return;
    }
    predictPersons(toXString(*image), toXString(*icc), toXString(*features), reply, owner);
}

void App::predictPersons(const XString& image, const XString& icc, const XString& features,
                         const XIPCReplyFunction& reply, uint64_t owner) {
    ++_predictionsAsked;
    auto times = std::make_shared<AppService::StepTimes>("service");
    times->note("since-start", msSinceProcessStart() / 1000);
    ++_tasksUnderWay;
    dispatchAsync(_inferenceQueue, XDispatchTask(XDispatchTaskKind::compute, "predict_masks", 1,
                                                 [this, image, icc, features, reply, owner, times] {
                                                     const TaskUnderWay counted(_tasksUnderWay);
                                                     times->mark("queue");
                                                     try {
                                                         _predict(image, icc, features, reply, owner, *times);
                                                     } catch (...) {
                                                         logMessage(XLogLevel::error, "",
                                                                    "Prediction task failed!");
                                                         reply(ServiceReplies::internalError);
                                                     }
                                                     times->write();
                                                     // Once answered, the photo's rows and the heap the
                                                     // prediction freed go back to the system: an idle
                                                     // service holds no photo's memory.
                                                     image_buffer_pool::release();
                                                     ::malloc_trim(0);
                                                 }));
}

void App::_predict(const XString& imageName, const XString& iccName, const XString& featuresName,
                   const XIPCReplyFunction& reply, uint64_t owner, AppService::StepTimes& times) {
    // Every block is the client's: opened read-only, its size word checked against its mapping by
    // XIPCData::open, and the image blob checked against the payload before any pixel is read.
    XIPCData imageBlock = XIPCData::open(imageName, true);
    XImageInfo view;
    if (imageBlock)
        view = wrapImageBlob(imageBlock.payload(), imageBlock.payloadSize());
    // The rows are read where the client wrote them, under a guard: a client that shrinks its block
    // meanwhile leaves zeros to read instead of ending the service, and the prediction is refused. Its
    // pages are mapped in one call rather than one fault at a time. Without a guard to be had the rows
    // are copied into an image of this process's own through the block's descriptor.
    std::optional<XIPCReadGuard> guard;
    if (view.stride() > 0) {
        guard.emplace(imageBlock);
        if (guard->isGuarded()) {
            imageBlock.mapPagesForReading();
        } else {
            guard.reset();
            XImage rows(view.size(), view.pixelFormat());
            if (!rows.isEmpty() && rows.stride() == view.stride() &&
                readBlockInPieces(imageBlock, kImageBlobHeaderBytes, rows.pixels(),
                                  static_cast<uint64_t>(view.stride()) *
                                      static_cast<uint64_t>(view.height()))) {
                view = rows;
                imageBlock = XIPCData();
            } else {
                view = XImageInfo();
            }
        }
    }
    times.mark("read");
    const XIPCData iccBlock = XIPCData::open(iccName, true);
    XColorSpace colorSpace;
    if (iccBlock)
        colorSpace =
            XColorSpace::fromICCData(iccBlock.payload(), static_cast<size_t>(iccBlock.payloadSize()));
    const XIPCData featuresBlock = XIPCData::open(featuresName, true);
    if (view.isEmpty() || colorSpace.isEmpty() || !featuresBlock) {
        reply(ServiceReplies::failedDecoding);
        return;
    }
    const auto* featureBytes = static_cast<const uint8_t*>(featuresBlock.payload());
    std::vector<uint32_t> featureIds(featureBytes, featureBytes + featuresBlock.payloadSize());
    times.mark("open");

    // A request that comes while the service starts waits for the preload of each model as the
    // prediction comes to it (the cache lets one load of a model run at a time), not for all of them
    // first: the detector runs while the parsers still load. A blank run already started ends before
    // the model's first real one; no more start once a prediction is asked for.
    Sibyls::ModelCache& models = Sibyls::ModelCache::shared();
    if (!Sibyls::loadModel(models, Sibyls::SibylName::md1)) {
        reply(ServiceReplies::internalError);
        return;
    }
    times.mark("models");
    Sibyls::PREDICTED_PERSONS_DATA data;
    Sibyls::predictPersons(data, view, colorSpace, std::move(featureIds),
                           [&times](const char* step) { times.mark(step); });
    if (guard && guard->faulted()) {
        logMessage(XLogLevel::error, "", "the photo's block shrank while it was read; prediction refused");
        reply(ServiceReplies::failedDecoding);
        return;
    }
    // A model that cannot be loaded (its file missing or damaged, as the log says) makes no prediction
    // at all, not one that found nobody (a photo without persons never asks for the face parser).
    for (Sibyls::SibylName model : {Sibyls::SibylName::ms1, Sibyls::SibylName::ms2})
        if (!Sibyls::loadModel(models, model)) {
            reply(ServiceReplies::internalError);
            return;
        }

    Sibyls::PredictedPersonsDataChunk chunk(data);
    const std::optional<uint64_t> size = chunkSize(chunk);
    const uint64_t blockSize = size ? *size : 0;
    const XIPCData replyBlock =
        blockSize ? XIPCData::create(makeUniqueIPCName("reply"), static_cast<size_t>(blockSize), false)
                  : XIPCData();
    if (!size) {
        reply(ServiceReplies::failedEncodingReply);
        return;
    }
    if (!replyBlock) {
        reply(ServiceReplies::failedCreatingReply);
        return;
    }
    XWriteCursor cursor{static_cast<uint8_t*>(replyBlock.payload()), replyBlock.payloadSize()};
    if (*size > replyBlock.payloadSize() || !writeChunk(chunk, cursor)) {
        reply(ServiceReplies::failedEncodingReply);
        return;
    }
    _storeReply(owner, replyBlock);
    times.mark("encode");
    reply(replyBlock.name().utf8());
    times.mark("reply");
}

void App::_storeReply(uint64_t owner, const XIPCData& block) {
    XIPCData dropped; // unmapped outside the lock
    std::lock_guard<std::mutex> guard(_stateMutex);
    if (owner != 0 && _connections.find(owner) == _connections.end())
        return; // its client is gone: nobody will read it
    auto oldest = _replies.end();
    size_t held = 0;
    for (auto it = _replies.begin(); it != _replies.end(); ++it) {
        if (it->second.owner != owner)
            continue;
        ++held;
        if (oldest == _replies.end() || it->second.order < oldest->second.order)
            oldest = it;
    }
    if (held >= maxHeldRepliesPerClient && oldest != _replies.end()) {
        dropped = std::move(oldest->second.block);
        _replies.erase(oldest);
    }
    _replies[block.name().utf8()] = HeldReply{owner, ++_replyOrder, block};
}

bool App::releaseReply(uint64_t owner, const std::string& name) {
    XIPCData released; // unmapped outside the lock
    std::lock_guard<std::mutex> guard(_stateMutex);
    auto it = _replies.find(name);
    if (it == _replies.end() || it->second.owner != owner)
        return false;
    released = std::move(it->second.block);
    _replies.erase(it);
    return true;
}

size_t App::heldReplyCount() const {
    std::lock_guard<std::mutex> guard(_stateMutex);
    return _replies.size();
}
