// The engine's network module on the in-process loopback provider, for tests that play the
// other machine with a transport object of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/network/dk_play.h"
#include "platform/dplay/dplay.h"
#include "platform/dplay/dplay_internal.h"
#include "tests/support/engine_test.h"

// Initialised for the application, providers listed, the loopback provider in use.
inline void UseLoopbackProvider(const GUID& app)
{
    DkInitPlay();
    DkSetSessionGuid(&app);
    ASSERT_EQ(DkEnumServiceProviders(), DP_OK);
    int index = -1;
    for (int i = 0; i < DkGetNumServiceProviders(); ++i)
        if (std::string(DkGetServiceProviderName(i)) == "This-computer-only Connection")
            index = i;
    ASSERT_GE(index, 0);
    ASSERT_EQ(UseLinkDevice(index), 1);
}

// A session this machine hosts on the loopback transport, with a second player of this machine
// listening: whatever the game sends to every player reaches the listener.
struct LoopbackListener
{
    IDirectPlay3A* dp = nullptr;
    DPID ownId = 0;
    DPID listenerId = 0;

    // Opens the session ("R00000000ANNE#", the game's player "ANNE") and the listener.
    void Open(const GUID& app)
    {
        DpResetTestHooks();
        CaptureOutput([] { CloseLink(); });
        ASSERT_NO_FATAL_FAILURE(UseLoopbackProvider(app));
        CaptureOutput(
            [&]
            {
                ASSERT_EQ(DkCreateSession("R00000000ANNE#", 8), 1);
                ASSERT_EQ(DkCreatePlayer("\x04"
                                         "ANNE",
                                         "abcd", &ownId, nullptr),
                          1);
            });
        dp = DkGetDirectPlayForTests();
        ASSERT_NE(dp, nullptr);
        std::string shortName = "l";
        std::string longName = "listener";
        DPNAME pn{sizeof pn, 0, shortName.data(), longName.data()};
        ASSERT_EQ(dp->CreatePlayer(&listenerId, &pn, nullptr, nullptr, 0, 0), DP_OK);
        Heard();
    }
    void Close()
    {
        CaptureOutput([] { CloseLink(); });
        DpResetTestHooks();
    }
    // The messages the listener has been sent since the last call, system messages left out.
    // The transport queues a send for this machine's players before the send returns.
    std::vector<std::vector<uint8_t>> Heard()
    {
        std::vector<std::vector<uint8_t>> got;
        std::vector<uint8_t> buffer(DK_DP_RECEIVE_BUFFER_SIZE);
        for (;;)
        {
            DPID from = 0;
            DPID to = listenerId;
            DWORD size = static_cast<DWORD>(buffer.size());
            if (dp->Receive(&from, &to, DPRECEIVE_TOPLAYER, buffer.data(), &size) != DP_OK)
                return got;
            if (from != DPID_SYSMSG)
                got.emplace_back(buffer.begin(), buffer.begin() + size);
        }
    }
};
