#pragma once

// What the development network service answers: the shop, the machine and a table of cards with
// their stored details, kept in memory for the life of the program.

#include "port/sys/types.h"

#include <map>
#include <string>
#include <vector>

namespace kivrasim {

using Frame = std::vector<u8>;

enum class CardState { Known, Unknown, Reissued, Disabled };

struct Card {
    CardState state = CardState::Known;
    bool reissueReserved = false;
    std::string playerName = "PLAYER";
    // The text fields of each stored detail, by its detail number (pcol1).
    std::map<u32, std::map<std::string, std::string>> details;
};

struct Shop {
    u32 id = 12;
    std::string name = "SIM SHOP";
    std::string prefecture = "SIM PREF";
    std::string cardId = "0000111122223333";
    std::string mac = "001122334455";
    std::string localAddress = "192.168.0.20";
    u32 gameId = 7;
    std::string globalAddress = "203.0.113.5";
};

class ServiceModel {
public:
    // The answers to one command frame, in order; none for a command it does not answer.
    std::vector<Frame> answer(const u8* frame, u32 size);

    // The notices a control line sends.
    Frame notice(u32 type, const std::vector<u32>& words) const;
    Frame certificateNotice() const;

    std::map<std::string, Card> cards;
    Shop shop;

private:
    Frame cardCommand(u32 command, const u8* payload, u32 length);
    Frame cardReply(u32 type, u32 result, const std::string& xml) const;
    std::string detailXml(const std::string& id, Card& card, u32 number) const;
};

} // namespace kivrasim
