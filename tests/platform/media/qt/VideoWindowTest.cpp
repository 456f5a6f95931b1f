// The renderer's video window through IVideoWindow: owner, style, visibility, caption,
// position, message drain, calls from other threads, and an owner that goes away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "VideoRendererTestSupport.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/media/qt/VideoRendererWidget.h"

using namespace rendertest;

namespace {

constexpr long kChildVisibleStyle = 0x56000000;  // child, visible, clip siblings, clip children

OAHWND handleOf(QWidget* w) { return reinterpret_cast<OAHWND>(w); }

// Records the input that reaches it.
class DrainWidget : public QWidget {
public:
    std::vector<QPoint> presses;
    std::vector<int> keys;

protected:
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

}  // namespace

TEST(QtVideoWindow, HostsItselfInTheOwnerPanel) {
    ComPtr<CQtVideoRenderer> renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer));
    QWidget panel;
    panel.resize(400, 400);
    panel.show();

    EXPECT_EQ(renderer->put_AutoShow(OAFALSE), S_OK);
    EXPECT_EQ(renderer->put_Owner(handleOf(&panel)), S_OK);
    EXPECT_EQ(renderer->put_WindowStyle(kChildVisibleStyle), S_OK);
    EXPECT_EQ(renderer->put_Visible(OATRUE), S_OK);
    EXPECT_EQ(renderer->put_Caption("KavroVideoRenderer"), S_OK);
    EXPECT_EQ(renderer->SetWindowPosition(0, 50, 400, 300), S_OK);

    QWidget* window = findVideoRendererWindow(&panel, "KavroVideoRenderer");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, renderer->videoWidget());
    EXPECT_EQ(window->parentWidget(), &panel);
    EXPECT_EQ(window->geometry(), QRect(0, 50, 400, 300));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(findVideoRendererWindow(&panel, "Other"), nullptr);

    long style = 0, visible = 0, autoShow = -5, l, t, w, h;
    OAHWND owner = 0;
    std::string caption;
    renderer->get_WindowStyle(&style);
    renderer->get_Visible(&visible);
    renderer->get_AutoShow(&autoShow);
    renderer->get_Owner(&owner);
    renderer->get_Caption(&caption);
    renderer->GetWindowPosition(&l, &t, &w, &h);
    EXPECT_EQ(style, kChildVisibleStyle);
    EXPECT_EQ(visible, OATRUE);
    EXPECT_EQ(autoShow, OAFALSE);
    EXPECT_EQ(owner, handleOf(&panel));
    EXPECT_EQ(caption, "KavroVideoRenderer");
    EXPECT_TRUE(l == 0 && t == 50 && w == 400 && h == 300);

    // Styles a video window cannot take are refused; a style without WS_VISIBLE hides it.
    EXPECT_EQ(renderer->put_WindowStyle(kChildVisibleStyle | 0x08000000), E_INVALIDARG);  // WS_DISABLED
    EXPECT_EQ(renderer->put_WindowStyle(0x46000000), S_OK);
    EXPECT_FALSE(window->isVisible());
    renderer->put_Visible(OATRUE);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(renderer->SetWindowPosition(0, 0, -1, 10), E_INVALIDARG);

    // Detached: no parent and hidden, even while "visible" is still asked for.
    renderer->put_MessageDrain(0);
    renderer->put_Owner(0);
    EXPECT_EQ(renderer->videoWidget()->parentWidget(), nullptr);
    EXPECT_FALSE(renderer->videoWidget()->isVisible());
    EXPECT_EQ(findVideoRendererWindow(&panel, "KavroVideoRenderer"), nullptr);

    // A second panel takes it over.
    QWidget other;
    other.show();
    renderer->put_Owner(handleOf(&other));
    EXPECT_EQ(findVideoRendererWindow(&other, "KavroVideoRenderer"), renderer->videoWidget());
    EXPECT_TRUE(renderer->videoWidget()->isVisible());
}

TEST(QtVideoWindow, SendsMouseAndKeysToTheMessageDrain) {
    ComPtr<CQtVideoRenderer> renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer));
    DrainWidget panel;
    panel.resize(400, 400);
    panel.show();
    renderer->put_Owner(handleOf(&panel));
    renderer->put_Visible(OATRUE);
    renderer->SetWindowPosition(10, 50, 200, 100);
    QWidget* window = renderer->videoWidget();

    auto press = [&](QPoint local) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(local), QPointF(window->mapToGlobal(local)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &e);
    };
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &e);
    };

    renderer->put_MessageDrain(handleOf(&panel));
    OAHWND drain = 0;
    renderer->get_MessageDrain(&drain);
    EXPECT_EQ(drain, handleOf(&panel));
    press(QPoint(5, 7));
    key(Qt::Key_Left);
    ASSERT_EQ(panel.presses.size(), 1u);
    EXPECT_EQ(panel.presses[0], QPoint(15, 57));  // in the drain's own coordinates
    ASSERT_EQ(panel.keys.size(), 1u);
    EXPECT_EQ(panel.keys[0], Qt::Key_Left);

    // Without a drain the window keeps its input (keys do not reach the panel).
    renderer->put_MessageDrain(0);
    key(Qt::Key_Right);
    EXPECT_EQ(panel.keys.size(), 1u);
}

// The program's per-panel workers call the window from their own threads: the change is made
// on the GUI thread and is in place when the call returns.
TEST(QtVideoWindow, CallsFromAnotherThreadAreAppliedOnTheGuiThread) {
    ComPtr<CQtVideoRenderer> renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer));
    QWidget panel;
    panel.resize(300, 300);
    panel.show();
    renderer->videoWidget();  // made on the GUI thread beforehand, as the program's pool does

    std::atomic<bool> done{false};
    QRect seenByWorker;
    std::thread worker([&] {
        renderer->put_Owner(handleOf(&panel));
        renderer->put_WindowStyle(kChildVisibleStyle);
        renderer->put_Caption("KavroVideoRenderer");
        renderer->SetWindowPosition(20, 30, 120, 90);
        long l, t, w, h;
        renderer->GetWindowPosition(&l, &t, &w, &h);
        seenByWorker = QRect(int(l), int(t), int(w), int(h));
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seenByWorker, QRect(20, 30, 120, 90));
    QWidget* window = findVideoRendererWindow(&panel, "KavroVideoRenderer");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(20, 30, 120, 90));
    EXPECT_TRUE(window->isVisible());
}

// A panel destroyed while it hosts the window takes the window with it; the renderer notices
// and makes a fresh window on the next change instead of touching the dead one.
TEST(QtVideoWindow, SurvivesItsOwnerBeingDestroyed) {
    ComPtr<CQtVideoRenderer> renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer));
    auto panel = std::make_unique<QWidget>();
    panel->show();
    renderer->put_Owner(handleOf(panel.get()));
    renderer->put_Visible(OATRUE);
    ASSERT_NE(renderer->videoWidget(), nullptr);
    panel.reset();

    EXPECT_EQ(renderer->put_Caption("KavroVideoRenderer"), S_OK);
    VideoRendererWidget* fresh = renderer->videoWidget();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parentWidget(), nullptr);
    EXPECT_FALSE(fresh->isVisible());
    EXPECT_EQ(fresh->windowTitle(), "KavroVideoRenderer");
}
