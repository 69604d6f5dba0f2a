#include "platform/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

namespace platform
{
    namespace
    {
        // JUCE 7 hands a window's repaints to Windows only on a vertical blank that DXGI
        // reports for the window's monitor. Where DXGI knows no output for it (remote
        // desktop sessions, virtual machines without a display adapter, Wine without a
        // GPU) no blank ever comes and the window keeps showing its first frame. This
        // passes the repaints on itself whenever the blanks have gone quiet.
        //
        // It sleeps until a repaint is asked: JUCE hands every repaint in a window to the
        // top-level component's cached image first, and a watcher there wakes this for one
        // frame. Windows made later (a text field's menu) are found when the thread
        // creates a window, through a hook on this thread alone: nothing polls.
        class RepaintFallback : public juce::DeletedAtShutdown,
                                private juce::Timer,
                                private juce::AsyncUpdater,
                                private juce::ComponentPeer::VBlankListener
        {
        public:
            RepaintFallback()
            {
                current = this;
                watchWindows();
                hook = SetWindowsHookExW (WH_CBT, noticeNewWindow, nullptr, GetCurrentThreadId());
            }

            ~RepaintFallback() override
            {
                if (hook != nullptr)
                    UnhookWindowsHookEx (hook);

                current = nullptr;
                stopTimer();
                cancelPendingUpdate();

                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                    juce::ComponentPeer::getPeer (i)->removeVBlankListener (this);
            }

            static void repaintAsked()
            {
                // Restarting a running timer would put its tick off for as long as
                // repaints keep coming.
                if (current != nullptr && ! current->isTimerRunning())
                    current->startTimer (frameMs);
            }

        private:
            class Watch : public juce::CachedComponentImage
            {
            public:
                explicit Watch (juce::Component& window) : owner (window) {}

                // A top-level component is painted by its window, never through this.
                void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

                bool invalidateAll() override
                {
                    repaintAsked();
                    return true;
                }

                bool invalidate (const juce::Rectangle<int>&) override
                {
                    repaintAsked();
                    return true;
                }

                void releaseResources() override {}

            private:
                juce::Component& owner;
            };

            static LRESULT CALLBACK noticeNewWindow (int code, WPARAM wParam, LPARAM lParam)
            {
                // The window's component is not its peer's yet; look once the creation is over.
                if (code == HCBT_CREATEWND && current != nullptr)
                    current->triggerAsyncUpdate();

                return CallNextHookEx (nullptr, code, wParam, lParam);
            }

            void handleAsyncUpdate() override { watchWindows(); }

            void watchWindows()
            {
                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                {
                    auto* peer = juce::ComponentPeer::getPeer (i);
                    peer->addVBlankListener (this); // adding twice is a no-op

                    // A window that caches its own image keeps it; its repaints then go by the blanks alone.
                    auto& window = peer->getComponent();
                    if (window.getCachedComponentImage() == nullptr)
                        window.setCachedComponentImage (new Watch (window));
                }

                repaintAsked();
            }

            void onVBlank() override { lastBlankMs = juce::Time::getMillisecondCounter(); }

            void timerCallback() override
            {
                stopTimer();

                if (juce::Time::getMillisecondCounter() - lastBlankMs <= quietMs)
                    return;

                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                    juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
            }

            static constexpr int frameMs = 16;
            static constexpr juce::uint32 quietMs = 250;
            static inline RepaintFallback* current = nullptr;

            HHOOK hook = nullptr;
            juce::uint32 lastBlankMs = 0;
        };
    } // namespace

    void keepWindowsRepainting()
    {
        static auto* fallback = new RepaintFallback();
        juce::ignoreUnused (fallback);
    }
} // namespace platform
