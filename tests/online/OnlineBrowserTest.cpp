// The online services' kit browses through the socket proxy: a game a
// hosting kit reports is listed and updated, and the browser ends its
// connection when the listing is complete.
#include <gtest/gtest.h>

#include "../lobby/LobbyKits.h"
#include "../lobby/LobbyProcess.h"
#include "OnlineTestContext.h"
#include "online/OnlineServiceManager.h"

namespace vv {
namespace {

namespace p = platform;

TEST(OnlineBrowser, TheManagersKitListsAndUpdatesThroughTheSocketProxy) {
  test::TempFolder folder;
  test::LobbyProcess lobby({"--data", folder.path}, folder.path);
  ASSERT_TRUE(lobby.Ok());
  test::OnlineTestContext net;
  OnlineServiceManager::Setup setup;
  setup.lobbyPort = lobby.Port("tcp-browsing");
  OnlineServiceManager m(net.context, std::move(setup));
  ASSERT_TRUE(net.context.sockets.ThreadRunning());

  test::Host host(lobby.Port("udp-availability"));
  ASSERT_TRUE(host.List());
  test::Browser browser(m.Kit());
  ASSERT_TRUE(browser.browser);
  ASSERT_EQ(browser.List("hostkey=-1234 and numplayers < maxplayers"), 1);
  EXPECT_EQ(browser.events, (std::vector<int>{0, 4}));
  EXPECT_EQ(browser.browser->GetState(), p::ServerBrowser::kDisconnected);
  EXPECT_EQ(browser.browser->OwnPublicAddress(), p::HostToNet32(0x7f000001u));
  p::BrowserServer* s = browser.browser->Server(0);
  EXPECT_EQ(s->KeyInt("numplayers"), 3);
  browser.events.clear();
  ASSERT_EQ(browser.browser->UpdateServer(s), 0);
  browser.Run();
  EXPECT_EQ(browser.events, (std::vector<int>{1}));
  EXPECT_STREQ(s->KeyText("gamemode"), "openwaiting");
  // The socket goes back to the proxy when the browser goes.
  browser.browser.reset();
  for (int i = 0; i < 3000 && net.context.sockets.Proxy().UsedRecords() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(net.context.sockets.Proxy().UsedRecords(), 0);
}

}  // namespace
}  // namespace vv
