// The network-service client's message decoding and the server-data reply parsing. The first byte
// picks: a pipe message for the client (whose reply state must stay within its buffers), a card,
// card-detail or session reply, or a key-value text.

#include "fuzz/loader_selector.h"
#include "platform/arcade/kivra_client.h"
#include "platform/arcade/vkt_server_data.h"

#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void decodeMessage(const u8* data, u32 size) {
    // One client serves every input in the process, so reply state left by one message is still
    // there for the next.
    static KivraClient client(nullptr);
    const s32 event = client.decodeMessage(data, size);
    const KivraReplies& r = client.replies();
    // With whole numbers, "less than size + 1" means "at most size": a count of 1 needs at least
    // 2056 bytes. The u64 cast keeps the product from wrapping in 32 bits. A negative count skips
    // the test.
    check(r.eventCount < 0 || static_cast<u64>(r.eventCount) * 2056 < r.eventList.size() + 1);
    check(r.rowEventCount == 0 || static_cast<u64>(r.rowEventCount) * 2112 < r.rowEventList.size() + 1);
    check(r.localNetworkCount < 0 ||
          static_cast<u64>(r.localNetworkCount) * 72 < r.localNetworkList.size() + 1);
    check(r.freeTicketCount < 0 || static_cast<u64>(r.freeTicketCount) * 8 < r.freeTickets.size() + 1);
    // A filled buffer holds one byte more than its stated length, so a length of 100 needs a size
    // of 101.
    check(r.cardData.empty() || r.cardData.size() == static_cast<u64>(r.cardDataLength) + 1);
    check(r.globalAddressText[31] == 0 && r.httpReplyText[1023] == 0);
    // The reset comes after the checks, so they see the state exactly as decoding left it.
    if (event != CCOMMAND_NONE)
        client.resetReply(event);
}

// The explicit size keeps zero bytes inside the text.
std::string textOf(const u8* data, u32 size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

void parseCard(const u8* data, u32 size) {
    auto controller = VKT::newCardController("0000000000000000", nullptr);
    auto card = controller->parseCard(textOf(data, size));
    // Any text must still give a card, and the zero in each final slot bounds string reads of
    // these arrays.
    check(card && card->cardId[16] == 0 && card->playerName[32] == 0 && card->achieveStatus[1024] == 0);
}

void parseDetail(const u8* data, u32 size) {
    auto controller = VKT::newCardDetailController("0000000000000000", nullptr);
    check(controller->parseCardDetail(textOf(data, size)) != nullptr);
}

void parseSession(const u8* data, u32 size) {
    auto controller = VKT::newSessionController("0000000000000000", nullptr);
    auto session = controller->parseReply(textOf(data, size));
    check(session && session->sessionId[32] == 0 && session->macAddress[64] == 0);
}

void parseKeyValues(const u8* data, u32 size) {
    const std::string text = textOf(data, size);
    // Passing c_str() ends the text at its first zero byte, unlike the other parsers here.
    auto params = VKT::CGameServerInfo().parse(text.c_str());
    check(params->count() <= VKT::CCsvParams::kCapacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The order is part of the input format: the first byte modulo 5 picks the entry, so 7 selects
    // parseDetail. Reordering changes what existing inputs exercise.
    static const fuzzing::Loader kLoaders[] = {decodeMessage, parseCard, parseDetail, parseSession,
                                               parseKeyValues};
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
