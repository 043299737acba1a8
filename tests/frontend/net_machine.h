// Another machine for the network menus' tests: a transport object of the test's own on the
// in-process loopback provider that hosts or joins a session and has players of its own, while
// the engine's network module is this machine. The provider hands a message over within the
// call that sends it, so what was sent is there to receive at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/network/dk_play.h"
#include "frontend/netlink.h"
#include "game/data/gameinfo.h"
#include "game/race/netmsg.h"
#include "platform/dplay/dplay.h"

// The application id the engine's network module gives its sessions, read back from a session
// it creates on the loopback provider; the link is closed again. GUID_NULL when none was made.
inline GUID ProbeModuleApp()
{
    GUID app = GUID_NULL;
    DkEnumServiceProviders();
    for (int n = 0; n < DkGetNumServiceProviders(); ++n)
        if (std::string(DkGetServiceProviderName(n)) == "This-computer-only Connection" &&
            UseLinkDevice(n) == 1 && DkCreateSession("probe", 2) == 1)
            app = DkGetStoredSessionDesc()->guidApplication;
    CloseLink();
    return app;
}

// A message a machine received: who sent it and its bytes.
struct NetMessage
{
    DPID from = 0;
    std::vector<uint8_t> data;
    uint32_t Type() const { return NetMsg_GetType(data.data(), data.size()); }
};

class NetMachine
{
public:
    NetMachine()
    {
        LPDIRECTPLAY dp1 = nullptr;
        GUID loopback = DPSPGUID_LOOPBACK;
        EXPECT_EQ(DirectPlayCreate(&loopback, &dp1, nullptr), DP_OK);
        if (dp1 == nullptr)
            return;
        EXPECT_EQ(dp1->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<void**>(&dp_)), DP_OK);
        dp1->Release();
    }
    ~NetMachine()
    {
        if (dp_ != nullptr)
        {
            dp_->Close();
            dp_->Release();
        }
    }
    NetMachine(const NetMachine&) = delete;
    NetMachine& operator=(const NetMachine&) = delete;

    // Creates a session of the application under the name, taking as many players as the
    // game's.
    bool Host(const GUID& app, const std::string& sessionName)
    {
        std::string name = sessionName;
        DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidApplication = app;
        d.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
        d.dwMaxPlayers = NET_MAX_SESSION_PLAYERS;
        d.lpszSessionNameA = name.data();
        return dp_ != nullptr && dp_->Open(&d, DPOPEN_CREATE) == DP_OK;
    }

    // The names of the application's sessions that take joiners, in the order found.
    std::vector<std::string> SessionNames(const GUID& app) { return Sessions(app).names; }
    bool FindsSession(const GUID& app) { return !Sessions(app).names.empty(); }

    // Joins the first session of the application found (the first of that name, if one is
    // given).
    bool Join(const GUID& app, const std::string& sessionName = {})
    {
        const Found found = Sessions(app);
        for (size_t n = 0; n < found.names.size(); ++n)
            if (sessionName.empty() || found.names[n] == sessionName)
            {
                DPSESSIONDESC2 d{};
                d.dwSize = sizeof d;
                d.guidApplication = app;
                d.guidInstance = found.instances[n];
                return dp_->Open(&d, DPOPEN_JOIN) == DP_OK;
            }
        return false;
    }

    // A player named as the game names its players; its id, 0 if refused. The engine's module
    // shows the transport's long name, so that carries the game's name (the car's character,
    // then the name); the short name carries the name's first three letters.
    DPID AddPlayer(const char* pszName, int nCarType, bool boHost)
    {
        PlayerInfo record{};
        std::strncpy(record.szName, pszName, PLAYER_NAME_SIZE - 1);
        record.uCarType = static_cast<uint8_t>(nCarType);
        char szShown[2 * PLAYER_NAME_SIZE];
        Network_FormatPlayerName(szShown, sizeof szShown, record, boHost ? TRUE : FALSE);
        std::string letters = std::string(pszName).substr(0, 3);
        DPNAME name{sizeof name, 0, letters.data(), szShown};
        if (dp_ == nullptr)
            return 0;
        DPID id = 0;
        EXPECT_EQ(dp_->CreatePlayer(&id, &name, nullptr, nullptr, 0, 0), DP_OK);
        if (id != 0)
            ids_.push_back(id);
        return id;
    }

    void RemovePlayer(DPID id)
    {
        EXPECT_EQ(dp_->DestroyPlayer(id), DP_OK);
        ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    }

    // The machine's first player (0 while it has none): the one that sends and receives.
    DPID Id() const { return ids_.empty() ? 0 : ids_[0]; }

    // Every player of the session, this machine's and the others'.
    std::vector<DPID> Players()
    {
        std::vector<DPID> players;
        auto each = [](DPID id, DWORD, LPCDPNAME, DWORD, LPVOID context) -> BOOL
        {
            static_cast<std::vector<DPID>*>(context)->push_back(id);
            return TRUE;
        };
        EXPECT_EQ(dp_->EnumPlayers(nullptr, each, &players, 0), DP_OK);
        return players;
    }
    int PlayerCount() { return static_cast<int>(Players().size()); }

    // A message from the machine's first player.
    void Send(std::vector<uint8_t> message, DPID idTo = DPID_ALLPLAYERS)
    {
        ASSERT_NE(Id(), 0u);
        ASSERT_EQ(dp_->Send(Id(), idTo, DPSEND_GUARANTEED, message.data(),
                            static_cast<DWORD>(message.size())),
                  DP_OK);
    }

    // A guaranteed message from the machine's first player, which may be refused (once the
    // machine has been let go, say): whether it was sent.
    bool TrySend(const std::vector<uint8_t>& message, DPID idTo = DPID_ALLPLAYERS)
    {
        std::vector<uint8_t> bytes = message;
        return Id() != 0 && dp_->Send(Id(), idTo, DPSEND_GUARANTEED, bytes.data(),
                                      static_cast<DWORD>(bytes.size())) == DP_OK;
    }

    // Every message of a player waiting for the machine's first player; the session's own are
    // let go.
    std::vector<NetMessage> Receive()
    {
        std::vector<NetMessage> got;
        std::vector<uint8_t> buffer(DK_DP_RECEIVE_BUFFER_SIZE);
        for (;;)
        {
            DPID from = 0;
            DPID to = 0;
            DWORD size = static_cast<DWORD>(buffer.size());
            if (dp_->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) != DP_OK)
                return got;
            if (from == DPID_SYSMSG || to != Id() || Id() == 0)
                continue;
            got.push_back({from, std::vector<uint8_t>(buffer.begin(), buffer.begin() + size)});
        }
    }

    // Leaves the session.
    void Close() { EXPECT_EQ(dp_->Close(), DP_OK); }

private:
    struct Found
    {
        std::vector<std::string> names;
        std::vector<GUID> instances;
    };
    Found Sessions(const GUID& app)
    {
        Found found;
        if (dp_ == nullptr)
            return found;
        DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidApplication = app;
        auto each = [](LPCDPSESSIONDESC2 sd, LPDWORD, DWORD dwFlags, LPVOID context) -> BOOL
        {
            if (dwFlags & DPESC_TIMEDOUT)
                return FALSE;
            auto* f = static_cast<Found*>(context);
            f->names.emplace_back(sd->lpszSessionNameA != nullptr ? sd->lpszSessionNameA : "");
            f->instances.push_back(sd->guidInstance);
            return TRUE;
        };
        EXPECT_EQ(dp_->EnumSessions(&d, 0, each, &found, DPENUMSESSIONS_AVAILABLE), DP_OK);
        return found;
    }

    IDirectPlay3A* dp_ = nullptr;
    std::vector<DPID> ids_;
};
