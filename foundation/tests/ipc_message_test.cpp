// Wire form of pipe messages: header checks, payload cipher, ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypto/XCrypto.h"
#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCMessage.h"
#include "ipc_test_support.h"

// Checks the wire form of a message without any socket: makeIPCMessage builds a 16-byte header and
// an enciphered payload, and parseMessage checks the header and gives back the text. The tests
// damage single fields to see each check refuse, and tell a rejected header from a payload that
// cannot be deciphered. They also cover the ids drawn from nextIPCMessageId, which requests share
// across the process, and the mapping from errno to the connection's error codes.
TEST(IPCMessage, BuiltMessageParsesBackWithItsHeader) {
    const std::string text = "{\"action\":\"ping\"}";
    XData message = makeIPCMessage(text.data(), text.size(), 77, 1);
    ASSERT_TRUE(message);
    // 17 plain bytes give 32 cipher bytes: the payload is never the plain text.
    EXPECT_EQ(message.size(), 16u + 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.bytes()) + 16, 16).find("action"),
              std::string::npos);
    std::string parsed;
    const MESSAGE_HEADER* header = parseMessage(message.bytes(), message.size(), parsed);
    ASSERT_NE(header, nullptr);
    // Stored low byte first, 0x4D504958 is 58 49 50 4D, the letters "XIPM" compared below.
    EXPECT_EQ(header->magic, 0x4D504958u);
    EXPECT_EQ(std::memcmp(message.bytes(), "XIPM", 4), 0);
    EXPECT_EQ(header->length, message.size());
    EXPECT_EQ(header->id, 77u);
    EXPECT_EQ(header->qos, 1u);
    EXPECT_EQ(parsed, text);
    // The payload is the pipe kind of application data, not the model kind.
    std::vector<uint8_t> plain;
    EXPECT_EQ(cryptAppData(XCryptAction::decrypt, XAppDataType::pipe, message.bytes() + 16, 32, plain),
              text.size());
    EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
    // The returned size is ignored: deciphering as the wrong kind may fail or give rubbish, and
    // either will do as long as the text does not come back.
    cryptAppData(XCryptAction::decrypt, XAppDataType::models, message.bytes() + 16, 32, plain);
    EXPECT_NE(std::string(plain.begin(), plain.end()), text);
}

TEST(IPCMessage, BadHeadersAreRejected) {
    const std::string text = "hello";
    struct Case {
        const char* what;
        // Byte position of the field in the header: magic 0, length 4, id 8, qos 12.
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"wrong magic", 0, 0x4D504959},
        {"length too large", 4, 16 + 17},
        {"length too small", 4, 16},
        {"id 0", 8, 0},
        {"qos 4", 12, 4},
    };
    for (const Case& c : cases) {
        XData message = makeIPCMessage(text.data(), text.size(), 5, 2);
        ASSERT_TRUE(message);
        std::memcpy(message.bytes() + c.offset, &c.value, 4);
        // Filled beforehand to show that a rejected message also clears the caller's text.
        std::string parsed = "stale";
        EXPECT_EQ(parseMessage(message.bytes(), message.size(), parsed), nullptr) << c.what;
        EXPECT_TRUE(parsed.empty()) << c.what;
    }
    std::string parsed;
    ipctest::LogCapture log;
    // Its length field is true, 16 bytes, so it is refused for having no payload and not for a
    // mismatch.
    MESSAGE_HEADER bare{kIPCMessageMagic, 16, 1, 0};
    EXPECT_EQ(parseMessage(&bare, sizeof(bare), parsed), nullptr) << "a bare header is too small";
    EXPECT_TRUE(log.contains("[parseMessage]Message too small!"));
    EXPECT_EQ(parseMessage(nullptr, 0, parsed), nullptr);
}

TEST(IPCMessage, UndecipherablePayloadGivesEmptyText) {
    uint8_t raw[16 + 20] = {};
    MESSAGE_HEADER header{kIPCMessageMagic, sizeof(raw), 9, 0};
    std::memcpy(raw, &header, sizeof(header));
    std::string parsed = "stale";
    // A good header is still returned when the payload is not readable, so a receiver has the id
    // to answer with an error; the empty text is the only sign.
    ASSERT_NE(parseMessage(raw, sizeof(raw), parsed), nullptr);
    EXPECT_TRUE(parsed.empty());
}

TEST(IPCMessage, IdsAreNeverZeroNorRepeated) {
    uint32_t a = nextIPCMessageId();
    uint32_t b = nextIPCMessageId();
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
}

TEST(IPCMessage, RefusedSendsTakeNoId) {
    XIPCConnection client(XString::fromUTF8("ipctest-never-started"));
    // Each draw takes one id, so if the three refused sends below take none, the next draw gives
    // exactly before + 1.
    uint32_t before = nextIPCMessageId();
    EXPECT_FALSE(client.sendMessage("x", 0, nullptr, nullptr));
    EXPECT_FALSE(client.sendMessage(nullptr, 3, nullptr, nullptr));
    client.setMaxMessageSize(256);
    std::string big(1000, 'x');
    EXPECT_FALSE(client.sendMessage(big.data(), big.size(), nullptr, nullptr));
    EXPECT_EQ(nextIPCMessageId(), before + 1);
    XIPCConnection empty;
    std::string reply = "untouched";
    EXPECT_FALSE(empty.sendMessageAndWait(reply, "x", 1, nullptr));
    // An empty handle fails before it touches the reply, unlike a real connection, which puts an
    // error text there.
    EXPECT_EQ(reply, "untouched");
    client.invalidate();
}

TEST(IPCMessage, ErrorCodesFromErrno) {
    // A missing socket and a refused connection share code 2, which counts as recoverable below,
    // so a client goes on trying until its server is up.
    EXPECT_EQ(ipcErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(ipcErrorFromErrno(ECONNREFUSED), 2u);
    EXPECT_EQ(ipcErrorFromErrno(EACCES), 5u);
    EXPECT_EQ(ipcErrorFromErrno(ENAMETOOLONG), 123u);
    EXPECT_EQ(ipcErrorFromErrno(ECONNRESET), 109u);
    EXPECT_EQ(ipcErrorFromErrno(EAGAIN), 231u);
    EXPECT_EQ(ipcErrorFromErrno(ETIMEDOUT), 1460u);
    EXPECT_TRUE(ipcIsUnrecoverableConnectError(5));
    EXPECT_TRUE(ipcIsUnrecoverableConnectError(123));
    EXPECT_FALSE(ipcIsUnrecoverableConnectError(2));
    EXPECT_FALSE(ipcIsUnrecoverableConnectError(231));
    EXPECT_EQ(ipcErrorText(1460).toStdString(), OSErrToString(1460).toStdString());
}
