// The network menus over a session whose other machines the input plays. This machine (the
// engine's transport module) hosts or joins on the loopback provider through the link menu; the
// other machines are bare links speaking the transport's frames, so the input decides every
// byte they send: the sessions listed and their names, the players and their names, messages of
// any type and size from any sender id (as a joiner id 0 too, which the game takes for the
// session's own messages), the session's own events (players come and go, the description
// changes, the host leaves), and between them menu ticks with keys, each followed by the
// current menu's Draw. SessionList_Parse also reads names straight from the input.
//
// Input: a six-byte header, then commands.
//   0  bit 0 join (else host), bits 1-2 the mode, bit 3 Tab in the session list before the
//      choice, bits 4-7 the session item chosen
//   1  record byte 42, 2 byte 43, 3 byte 385, 4 the local player's car byte
//   5  bit 0 the host refuses this machine's player; bits 1-7 the link menu's rate item
// A command: a selector (kind in bits 0-2, argument in bits 3-7), a 16-bit length, the payload.
//   0    NAME     SessionList_Parse of the payload as a 60-byte name
//   1    SESSION  payload: session flags, most players, players, name. Joiner: another session
//                 listed before the join, the session's new description after it
//   2    PLAYER   joiner: payload id (4 bytes), flags (4), short name, NUL, long name: a
//                 player of the host's acceptance before the join, one added after it. Host:
//                 machine argument % 8 joins if it has not and creates a player (short name,
//                 NUL, long name)
//   3    GONE     joiner: the player of the payload's id is removed; with no id the host leaves.
//                 Host: machine argument % 8 leaves; with a payload it destroys its player
//                 payload[0] (argument bit 3: the payload's id)
//   4    MESSAGE  the payload, sent to every player. Joiner: argument bits 0-1 the sender (the
//                 host's player, id 0, this machine's own id, the payload's first word), bit 2
//                 to this machine's player alone, bit 3 guaranteed. Host: argument % 8 the
//                 machine, bits 3-4 the sender (its first player, its last, the payload's first
//                 word, this machine's id)
//   5-7  TICK     payload: menu input flags, key, Shift; argument: that many more ticks with
//                 neither flags nor key
// A joiner joins (link menu, session list, the chosen item) at its first command of kinds 3 to
// 7, or at the end of the input.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/dk_menu.h"
#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/network/dk_play.h"
#include "frontend/chat.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/netwait.h"
#include "frontend/sessionlist.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"
#include "game/race/netplay.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/dplay_internal.h"
#include "platform/dplay/dplay_wire.h"
#include "tests/frontend/net_reset.h"
#include "tests/fuzz/fuzz_display.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/datakit/image_writer.h"

namespace
{

constexpr size_t kHeaderSize = 6;
constexpr int kMachines = 8;
// The acceptance holds at most the session's players but this machine's.
constexpr size_t kMostAccepted = DP_MAX_PLAYERS - 1;
constexpr int kMostSessions = DK_MAX_DP_SESSIONS;
constexpr int kCarTypes = 14;
constexpr int kTextRally = 1;
constexpr int kTextTimeTrial = 120;
// The ids the joined host gives when the input names none: its own player, and this machine's.
constexpr DPID kHostPlayer = 0x00010001u;
constexpr DPID kOwnPlayer = 0x00020001u;

enum Kind : uint8_t
{
    kName,
    kSession,
    kPlayer,
    kGone,
    kMessage,
};

GAME_INFO gDefaults;
DK_MENU gaSavedMenus[4];
DK_MENU* const gapNetworkMenus[4] = {&gLinkDeviceMenu, &gSessionListMenu, &gNetworkLobbyMenu,
                                     &gNetworkWaitMenu};
GUID gApplication;
int gnLoopback = -1;

void Expect(bool boHolds, int nLine = __builtin_LINE())
{
    if (boHolds)
        return;
    std::fprintf(stderr, "fuzz_netmenus: the expectation of line %d failed\n", nLine);
    std::abort();
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at = 0)
{
    uint32_t u = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        u |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return u;
}

std::vector<uint8_t> From(const std::vector<uint8_t>& bytes, size_t at)
{
    return at < bytes.size() ? std::vector<uint8_t>(bytes.begin() + at, bytes.end())
                             : std::vector<uint8_t>();
}

// Names as the input gives them: the short one up to the first NUL, the long one after it.
struct Names
{
    std::string shortName;
    std::string longName;
};

Names SplitNames(const std::vector<uint8_t>& bytes)
{
    const std::string all(bytes.begin(), bytes.end());
    const size_t nul = all.find('\0');
    if (nul == std::string::npos)
        return {all, std::string()};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

struct Command
{
    uint8_t uKind;
    uint8_t uArgument;
    std::vector<uint8_t> payload;
};

std::vector<Command> ReadCommands(const uint8_t* data, size_t size)
{
    std::vector<Command> commands;
    size_t at = kHeaderSize;
    while (at < size)
    {
        const uint8_t uSelector = data[at++];
        size_t uLength = 0;
        for (int i = 0; i < 2 && at < size; ++i)
            uLength |= static_cast<size_t>(data[at++]) << (8 * i);
        const size_t uTaken = std::min(uLength, size - at);
        commands.push_back({static_cast<uint8_t>(uSelector & 7),
                            static_cast<uint8_t>(uSelector >> 3),
                            std::vector<uint8_t>(data + at, data + at + uTaken)});
        at += uTaken;
    }
    return commands;
}

// ---- frames of the transport ----

DPSESSIONDESC2 Desc(const GUID& instance, const std::vector<uint8_t>& fields)
{
    DPSESSIONDESC2 desc{};
    desc.dwSize = DPSESSIONDESC2_SIZE_32;
    desc.dwFlags = fields.size() > 0 ? fields[0] : 0;
    desc.guidInstance = instance;
    desc.guidApplication = gApplication;
    desc.dwMaxPlayers = fields.size() > 1 ? fields[1] : 8;
    desc.dwCurrentPlayers = fields.size() > 2 ? fields[2] : 1;
    return desc;
}

// A session record: the description and the name of the fields' bytes 3 on.
void PutRecord(dpwire::Writer& w, const GUID& instance, const std::vector<uint8_t>& fields)
{
    dpwire::PutDesc(w, Desc(instance, fields));
    const std::vector<uint8_t> name = From(fields, 3);
    w.Name(std::string(name.begin(), name.end()));
}

std::vector<uint8_t> Record(const GUID& instance, const std::vector<uint8_t>& fields)
{
    dpwire::Writer w(dpwire::kSessionDesc);
    PutRecord(w, instance, fields);
    const std::vector<uint8_t> frame = w.Frame();
    return std::vector<uint8_t>(frame.begin() + dpwire::kHeaderSize, frame.end());
}

struct Player
{
    DPID id;
    uint32_t uFlags;
    Names names;
};

void PutPlayer(dpwire::Writer& w, const Player& p)
{
    w.U32(p.id);
    w.U32(p.uFlags);
    w.Name(p.names.shortName);
    w.Name(p.names.longName);
}

Player ReadPlayerCommand(const std::vector<uint8_t>& payload)
{
    return {Word(payload), Word(payload, 4), SplitNames(From(payload, 8))};
}

std::vector<uint8_t> DataFrame(DPID from, DPID to, DWORD dwFlags,
                               const std::vector<uint8_t>& message)
{
    dpwire::Writer w(dpwire::kData);
    w.U32(from);
    w.U32(to);
    w.U32(dwFlags);
    w.U32(static_cast<uint32_t>(message.size()));
    w.Bytes(message.data(), message.size());
    return w.Frame();
}

std::vector<uint8_t> IdFrame(dpwire::Kind kind, DPID id)
{
    dpwire::Writer w(kind);
    w.U32(id);
    return w.Frame();
}

void Drain(DpLink& link)
{
    std::vector<DpLinkEvent> events;
    link.Poll(events);
}

// ---- the other machines ----

// A host this machine may join: a session listed, which answers a join and a player's creation
// with what the input gave.
struct RogueHost
{
    std::unique_ptr<DpLink> link;
    GUID instance;
    std::vector<uint8_t> record;
};

struct Handshake
{
    std::vector<Player> accepted;
    bool boRefusePlayer = false;
    // Set by the answering thread.
    int nJoined = -1;
    uint32_t uPeer = 0;
};

void AnswerJoin(std::vector<RogueHost>& hosts, Handshake& h, const std::atomic<bool>& stop)
{
    bool boCreated = false;
    while (!stop.load() && !boCreated)
    {
        for (size_t n = 0; n < hosts.size(); ++n)
        {
            std::vector<DpLinkEvent> events;
            hosts[n].link->Poll(events);
            for (const DpLinkEvent& e : events)
            {
                dpwire::Kind kind;
                dpwire::Reader body;
                if (e.type != DpLinkEvent::Type::Receive ||
                    !dpwire::OpenFrame(e.data.data(), e.data.size(), &kind, &body))
                    continue;
                if (kind == dpwire::kJoin)
                {
                    h.nJoined = static_cast<int>(n);
                    h.uPeer = e.peer;
                    dpwire::Writer w(dpwire::kJoinAccept);
                    w.Bytes(hosts[n].record.data(), hosts[n].record.size());
                    w.U32(static_cast<uint32_t>(h.accepted.size()));
                    for (const Player& p : h.accepted)
                        PutPlayer(w, p);
                    hosts[n].link->Send(e.peer, w.Frame(), true);
                }
                else if (kind == dpwire::kCreatePlayer)
                {
                    const uint32_t uRequest = body.U32();
                    Player own{kOwnPlayer, 0, {body.Name(), body.Name()}};
                    dpwire::Writer w(dpwire::kPlayerCreated);
                    w.U32(uRequest);
                    w.U32(static_cast<uint32_t>(h.boRefusePlayer ? DPERR_CANTADDPLAYER : DP_OK));
                    PutPlayer(w, own);
                    hosts[n].link->Send(e.peer, w.Frame(), true);
                    boCreated = true;
                }
            }
        }
        if (!boCreated)
            hosts[0].link->Wait(1);
    }
}

// A machine that joins this machine's session.
struct RogueJoiner
{
    std::unique_ptr<DpLink> link;
    std::vector<DPID> ids;
    uint32_t uNextRequest = 1;
};

// The transport's service thread looks at its link every 10 ms, or at once when a frame comes:
// frames it cannot read, sent until the close has stopped the thread, keep the close short.
void CloseWaking(DpLink* pWaker, uint32_t uPeer)
{
    if (pWaker == nullptr)
    {
        CloseLink();
        return;
    }
    std::atomic<bool> closed{false};
    std::thread wake(
        [&]
        {
            const std::vector<uint8_t> unreadable(1, 0);
            while (!closed.load())
            {
                pWaker->Send(uPeer, unreadable, false);
                std::this_thread::yield();
            }
        });
    CloseLink();
    closed = true;
    wake.join();
}

// ---- the game's side ----

void CheckTexts()
{
    for (const char* psz : gaszLobbyNames)
        Expect(std::memchr(psz, 0, LOBBY_NAME_SIZE) != nullptr);
    for (int n = 0; n < CHAT_LINES; ++n)
        Expect(std::memchr(gaszChatLines[n], 0, CHAT_LINE_SIZE) != nullptr);
    Expect(strnlen(gszChatLine, sizeof gszChatLine) <= CHAT_INPUT_LENGTH);
    for (const char* psz : gaszSessionTexts)
        Expect(std::memchr(psz, 0, SESSION_TEXT_SIZE) != nullptr);
}

// A remote slot holds a record that came from its own player, of a car there is, once.
void CheckSlots(const std::vector<DPID>& senders)
{
    const PlayerInfo* aSlots = pGameInfo->Network.aRemote;
    for (int s = 0; s < REMOTE_PLAYERS; ++s)
    {
        if (GameInfo_Get32(aSlots[s].aInGame) == 0)
            continue;
        const DPID id = GameInfo_Get32(aSlots[s].aPlayerId);
        Expect((aSlots[s].uCarType & 0x0F) < kCarTypes);
        Expect(std::memchr(aSlots[s].szName, 0, PLAYER_NAME_SIZE) != nullptr);
        Expect(id != 0 && std::find(senders.begin(), senders.end(), id) != senders.end());
        for (int t = 0; t < s; ++t)
            Expect(GameInfo_Get32(aSlots[t].aInGame) == 0 ||
                   GameInfo_Get32(aSlots[t].aPlayerId) != id);
    }
}

// A session's name straight into the parser, as the list reads it from the transport: 60 bytes
// that need not end. The listed text is the host's part (after the nine characters of the mode,
// the country and the stage flags, up to '#'), then the mode's name in brackets, as far as the
// text's 59 characters go.
void Parse(const std::vector<uint8_t>& payload)
{
    std::vector<char> name(SESSION_TEXT_SIZE, 0);
    std::copy_n(payload.begin(), std::min(payload.size(), name.size()), name.begin());
    std::vector<char> text(SESSION_TEXT_SIZE, 0x7F);
    NetSessionInfo info;
    std::memset(&info, 0xEE, sizeof info);
    SessionList_Parse(name.data(), text.data(), &info);

    const std::string s(name.data(), strnlen(name.data(), SESSION_TEXT_SIZE - 1));
    auto at = [&](size_t n) { return n < s.size() ? s[n] : '\0'; };
    Expect(info.uMode == (at(0) == 'T' ? 2 : 1));
    const char c = at(1);
    const int nCountry = c >= '0' && c <= '7' ? c - '0' : c == 'S' ? 8 : c == 'B' ? 9 : 0xEE;
    Expect(info.uCountry == nCountry);
    for (int n = 0; n < SESSION_STAGE_FLAGS; ++n)
        Expect((info.aboStages[n] != FALSE) == (at(2 + n) == '1'));
    const std::string host = s.size() > 9 ? s.substr(9, s.find('#', 9) - 9) : std::string();
    const std::string listed =
        (host + "(" + DkGetText(info.uMode == 2 ? kTextTimeTrial : kTextRally) + ")")
            .substr(0, SESSION_TEXT_SIZE - 1);
    Expect(std::memchr(text.data(), 0, SESSION_TEXT_SIZE) != nullptr);
    Expect(text.data() == listed);
}

bool IsNetworkMenu(const DK_MENU* pMenu)
{
    return pMenu == &gNetworkLobbyMenu || pMenu == &gNetworkWaitMenu;
}

class Run
{
public:
    Run(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < kHeaderSize; ++i)
            header_[i] = i < size ? data[i] : 0;
        commands_ = ReadCommands(data, size);
        boJoiner_ = (header_[0] & 1) != 0;
    }

    void Play()
    {
        SetUpRecord();
        if (boJoiner_)
            PlayJoiner();
        else
            PlayHost();
    }

    ~Run()
    {
        if (pMenu_ != nullptr && pMenu_->pfnExit != nullptr)
            pMenu_->pfnExit(pMenu_);
        // A joiner's host, or a machine connected for the purpose, keeps the close short.
        std::unique_ptr<DpLink> waker;
        if (boJoiner_ && handshake_.nJoined >= 0)
            CloseWaking(hosts_[handshake_.nJoined].link.get(), peer_);
        else if (!boJoiner_ && session_.endpoint != 0)
        {
            HRESULT hr = DP_OK;
            waker = DpConnectLink(DpProvider::Loopback, session_, 0, &hr);
            CloseWaking(waker.get(), session_.endpoint);
        }
        else
            CloseLink();
        if (waker != nullptr)
            waker->Shutdown();
        for (RogueHost& host : hosts_)
            host.link->Shutdown();
        for (RogueJoiner& machine : machines_)
            if (machine.link != nullptr)
                machine.link->Shutdown();
    }

private:
    void SetUpRecord()
    {
        *pGameInfo = gDefaults;
        gpGame_Data = &pGameInfo->Game;
        GAME_INFO& info = *pGameInfo;
        info.uMode = static_cast<uint8_t>((info.uMode & ~3) | ((header_[0] >> 1) & 3));
        info.uProgress = header_[1];
        info.aUnlockBits[0] = header_[2];
        info.uSelection = header_[3];
        info.aPlayers[0].uCarType = header_[4];
        info.uPlayers = static_cast<uint8_t>((info.uPlayers & ~7) |
                                             (boJoiner_ ? NET_PLAYERS_JOIN : NET_PLAYERS_HOST));
    }

    // The link menu on the loopback device, left forward: the menu it leads to.
    DK_MENU* LeaveLinkMenu()
    {
        DkMenu_Enter(&gLinkDeviceMenu, 0);
        Draw(&gLinkDeviceMenu);
        DK_MENU_ITEM* pRate = DkMenu_GetItem(&gLinkDeviceMenu, LINK_RATE_ITEM);
        if (pRate != nullptr)
            pRate->nValue = (header_[5] >> 1) % 10;
        DkMenu_HandleInput(&gLinkDeviceMenu, 0);
        gLinkDeviceMenu.nCurrentItem = DkMenu_FindItem(&gLinkDeviceMenu, gnLoopback);
        return DkMenu_HandleInput(&gLinkDeviceMenu, DK_MENU_INPUT_ACCEPT);
    }

    void PlayHost()
    {
        Enter(LeaveLinkMenu());
        if (pMenu_ == nullptr)
            return;
        std::vector<DpFoundSession> found;
        DpQuerySessions(DpProvider::Loopback, GUID_NULL, 0, found);
        Expect(found.size() == 1);
        DPSESSIONDESC2 desc{};
        Expect(DpReadSessionDesc(found[0].record.data(), found[0].record.size(), &desc));
        session_ = found[0].address;
        instance_ = desc.guidInstance;
        ownId_ = GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId);
        machines_.resize(kMachines);
        for (const Command& c : commands_)
        {
            if (pMenu_ == nullptr)
                break;
            RogueJoiner& m = machines_[c.uArgument % kMachines];
            switch (c.uKind)
            {
                case kName:
                    Parse(c.payload);
                    break;
                case kSession:
                    break;
                case kPlayer:
                    CreatePlayer(m, SplitNames(c.payload));
                    break;
                case kGone:
                    if (m.link == nullptr)
                        break;
                    if (c.payload.empty())
                        m.link->Shutdown();
                    else
                        m.link->Send(session_.endpoint,
                                     IdFrame(dpwire::kDestroyPlayer,
                                             (c.uArgument & 8) || m.ids.empty()
                                                 ? Word(c.payload)
                                                 : m.ids[c.payload[0] % m.ids.size()]),
                                     true);
                    break;
                case kMessage:
                {
                    if (m.link == nullptr)
                        break;
                    const int nFrom = (c.uArgument >> 3) & 3;
                    DPID from = nFrom == 2 ? Word(c.payload) : ownId_;
                    if (nFrom < 2 && !m.ids.empty())
                        from = nFrom == 0 ? m.ids.front() : m.ids.back();
                    Note(from);
                    m.link->Send(session_.endpoint,
                                 DataFrame(from, 0, DPSEND_GUARANTEED,
                                           nFrom == 2 ? From(c.payload, 4) : c.payload),
                                 true);
                    break;
                }
                default:
                    Ticks(c);
                    break;
            }
        }
    }

    // The machine joins this machine's session (once) and creates a player; this machine's
    // transport takes both at once, and the machine reads its player's id from the answer.
    void CreatePlayer(RogueJoiner& m, const Names& names)
    {
        if (m.link == nullptr)
        {
            HRESULT hr = DP_OK;
            m.link = DpConnectLink(DpProvider::Loopback, session_, 0, &hr);
            if (m.link == nullptr)
                return;
            dpwire::Writer w(dpwire::kJoin);
            w.Guid(instance_);
            m.link->Send(session_.endpoint, w.Frame(), true);
        }
        dpwire::Writer w(dpwire::kCreatePlayer);
        w.U32(m.uNextRequest++);
        w.Name(names.shortName);
        w.Name(names.longName);
        m.link->Send(session_.endpoint, w.Frame(), true);
        DkEnumPlayers();
        std::vector<DpLinkEvent> events;
        m.link->Poll(events);
        for (const DpLinkEvent& e : events)
        {
            dpwire::Kind kind;
            dpwire::Reader body;
            if (e.type != DpLinkEvent::Type::Receive ||
                !dpwire::OpenFrame(e.data.data(), e.data.size(), &kind, &body) ||
                kind != dpwire::kPlayerCreated)
                continue;
            body.U32();
            const HRESULT hr = static_cast<HRESULT>(body.U32());
            const DPID id = body.U32();
            if (hr == DP_OK)
            {
                m.ids.push_back(id);
                Note(id);
            }
        }
    }

    void PlayJoiner()
    {
        bool boJoined = false;
        for (const Command& c : commands_)
        {
            if (!boJoined && c.uKind >= kGone)
            {
                boJoined = true;
                Join();
            }
            if (boJoined && pMenu_ == nullptr)
                break;
            switch (c.uKind)
            {
                case kName:
                    Parse(c.payload);
                    break;
                case kSession:
                    if (!boJoined)
                        AddSession(c.payload);
                    else
                    {
                        dpwire::Writer w(dpwire::kSessionDesc);
                        PutRecord(w, hosts_[handshake_.nJoined].instance, c.payload);
                        SendToThisMachine(w.Frame());
                    }
                    break;
                case kPlayer:
                    if (!boJoined)
                        Accept(ReadPlayerCommand(c.payload));
                    else
                    {
                        dpwire::Writer w(dpwire::kPlayerAdded);
                        PutPlayer(w, ReadPlayerCommand(c.payload));
                        SendToThisMachine(w.Frame());
                    }
                    break;
                case kGone:
                    if (c.payload.size() >= 4)
                        SendToThisMachine(IdFrame(dpwire::kPlayerRemoved, Word(c.payload)));
                    else
                        hosts_[handshake_.nJoined].link->Shutdown();
                    break;
                case kMessage:
                {
                    const int nFrom = c.uArgument & 3;
                    const DPID aFrom[4] = {HostPlayer(), 0, ownId_, Word(c.payload)};
                    Note(aFrom[nFrom]);
                    SendToThisMachine(DataFrame(aFrom[nFrom], (c.uArgument & 4) ? ownId_ : 0,
                                                (c.uArgument & 8) ? DPSEND_GUARANTEED : 0,
                                                nFrom == 3 ? From(c.payload, 4) : c.payload));
                    break;
                }
                default:
                    Ticks(c);
                    break;
            }
        }
        if (!boJoined)
            Join();
    }

    void AddSession(const std::vector<uint8_t>& fields)
    {
        if (hosts_.size() >= kMostSessions)
            return;
        RogueHost host;
        host.link = DpCreateHostLink(DpProvider::Loopback, 0);
        Expect(host.link != nullptr);
        host.instance = {
            0x5E55u, 0x10, static_cast<uint16_t>(hosts_.size()), {1, 2, 3, 4, 5, 6, 7, 8}};
        host.record = Record(host.instance, fields);
        host.link->Publish(host.record);
        hosts_.push_back(std::move(host));
    }

    // A player of the host's acceptance. An acceptance naming a player 0 is dropped whole and the
    // join would wait out its time: such an id becomes the player's place instead.
    void Accept(Player p)
    {
        if (handshake_.accepted.size() >= kMostAccepted)
            return;
        if (p.id == 0)
            p.id = static_cast<DPID>(handshake_.accepted.size() + 1);
        handshake_.accepted.push_back(p);
    }

    DPID HostPlayer() const
    {
        return handshake_.accepted.empty() ? kHostPlayer : handshake_.accepted.front().id;
    }

    // The link menu, the session list (Tab first when the header asks) and the item chosen; the
    // chosen host answers from a thread of its own while this machine waits for it.
    void Join()
    {
        if (hosts_.empty())
            AddSession(
                {0, 8, 1, 'R', '0', '0', '0', '0', '0', '0', '0', '0', 'H', 'O', 'S', 'T', '#'});
        if (handshake_.accepted.empty())
            Accept({kHostPlayer, dpwire::kPlayerOnHost, {"HST", "\x68HOST"}});
        handshake_.boRefusePlayer = (header_[5] & 1) != 0;
        DK_MENU* pList = LeaveLinkMenu();
        if (pList != &gSessionListMenu)
            return Leave(pList);
        DkMenu_Enter(pList, 0);
        pMenu_ = pList;
        DkMenu_HandleInput(pMenu_, 0);
        if (header_[0] & 8)
        {
            gnKeyPressed = 9;
            DkMenu_HandleInput(pMenu_, 0);
            gnKeyPressed = 0;
        }
        Draw(pMenu_);
        pMenu_->nCurrentItem = (header_[0] >> 4) % SESSION_LIST_ITEMS;
        std::atomic<bool> stop{false};
        std::thread answer([&] { AnswerJoin(hosts_, handshake_, stop); });
        DK_MENU* pNext = DkMenu_HandleInput(pMenu_, DK_MENU_INPUT_ACCEPT);
        stop = true;
        answer.join();
        ownId_ = GameInfo_Get32(pGameInfo->aPlayers[0].aPlayerId);
        if (pNext != &gNetworkLobbyMenu || handshake_.nJoined < 0)
            return Leave(pNext);
        peer_ = handshake_.uPeer;
        Enter(pNext);
    }

    void SendToThisMachine(const std::vector<uint8_t>& frame)
    {
        hosts_[handshake_.nJoined].link->Send(peer_, frame, true);
    }

    void Note(DPID id) { senders_.push_back(id); }

    void Enter(DK_MENU* pMenu)
    {
        if (!IsNetworkMenu(pMenu))
            return Leave(pMenu);
        DkMenu_Enter(pMenu, 0);
        pMenu_ = pMenu;
        Draw(pMenu);
    }

    // The network menus are left: for the game, what a joiner took from the host's settings
    // must be what the game can use, with its own players setting.
    void Leave(DK_MENU* pNext = nullptr)
    {
        if (pNext == &gStartMarkerMenu && boJoiner_)
        {
            const GAME_INFO& info = *pGameInfo;
            Expect((info.uMode & 3) != 3 && (info.uSelection & 0x0F) < 10);
            Expect(info.Network.uSendRate >= 1 && info.Network.uSendRate <= 10);
            Expect((info.uPlayers & 7) == NET_PLAYERS_JOIN);
        }
        if (pMenu_ != nullptr && pMenu_->pfnExit != nullptr)
            pMenu_->pfnExit(pMenu_);
        pMenu_ = nullptr;
    }

    void Draw(DK_MENU* pMenu)
    {
        DkMenu_Draw(pMenu);
        CheckTexts();
        CheckSlots(senders_);
    }

    void Ticks(const Command& c)
    {
        auto at = [&](size_t n) { return n < c.payload.size() ? c.payload[n] : 0; };
        for (int n = 0; n <= c.uArgument && pMenu_ != nullptr; ++n)
        {
            gnKeyPressed = n == 0 ? at(1) : 0;
            gnKeyShift = at(2) & 1;
            DK_MENU* pNext = DkMenu_HandleInput(pMenu_, n == 0 ? at(0) & 0x3F : 0);
            gnKeyPressed = 0;
            gnKeyShift = 0;
            for (RogueHost& host : hosts_)
                Drain(*host.link);
            for (RogueJoiner& machine : machines_)
                if (machine.link != nullptr)
                    Drain(*machine.link);
            if (pNext != nullptr)
                Enter(pNext);
            if (pMenu_ != nullptr)
                Draw(pMenu_);
        }
    }

    uint8_t header_[kHeaderSize];
    std::vector<Command> commands_;
    bool boJoiner_;
    DK_MENU* pMenu_ = nullptr;
    DPID ownId_ = 0;
    std::vector<DPID> senders_;
    // Joiner.
    std::vector<RogueHost> hosts_;
    Handshake handshake_;
    uint32_t peer_ = 0;
    // Host.
    DpSessionAddress session_;
    GUID instance_{};
    std::vector<RogueJoiner> machines_;
};

// The game's application id, as the link menu gives it to the transport.
GUID LearnApplication()
{
    Network_ResetRemotePlayers(FALSE);
    Expect(UseLinkDevice(gnLoopback) == 1);
    Expect(DkCreateSession("", NET_MAX_SESSION_PLAYERS) == 1);
    const GUID application = DkGetStoredSessionDesc()->guidApplication;
    CloseLink();
    return application;
}

void SetUp()
{
    if (!fuzz::OpenDisplay(16, false))
    {
        std::fprintf(stderr, "fuzz_netmenus: no display\n");
        std::abort();
    }
    // One font of the data kit's in every slot, so that what the menus print is printed.
    const std::vector<uint8_t> font = datakit::FormatFont(datakit::FontStyle{});
    DkInitialiseFonts(1);
    DK_FONT* pFont =
        DkCreateFont(font.data(), static_cast<uint32_t>(font.size()), DKCF_KEEP_INDICES);
    Expect(pFont != nullptr);
    for (DK_FONT*& p : gapFrontendFonts)
        p = pFont;
    // The defaults measure the processor's clock: once is enough here.
    DkSetClockMeasureCounts(1);
    GameInfo_ResetForTests();
    GameInfo_Initialise(pGameInfo);
    Frontend_BuildMenus();
    gDefaults = *pGameInfo;
    for (int n = 0; n < 4; ++n)
        gaSavedMenus[n] = *gapNetworkMenus[n];

    DkInitPlay();
    DkEnumServiceProviders();
    for (int n = 0; n < DkGetNumServiceProviders(); ++n)
        if (std::strcmp(DkGetServiceProviderName(n), "This-computer-only Connection") == 0)
            gnLoopback = n;
    Expect(gnLoopback >= 0 && gnLoopback < LINK_DEVICE_ITEMS);
    gApplication = LearnApplication();
}

// Every input starts from the same menus, record and transport.
void Reset()
{
    for (int n = 0; n < 4; ++n)
        *gapNetworkMenus[n] = gaSavedMenus[n];
    DkStopAllWipes();
    DkMenu_Reset();
    ResetNetworkMenus();
    gnKeyPressed = 0;
    gnKeyShift = 0;
    DkInitPlay();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        SetUp();
        return true;
    }();
    (void)boReady;
    Reset();
    Run(data, size).Play();
    return 0;
}
