#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace uia
{
    struct IInvokeProvider : public IUnknown
    {
        virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
    };
} // namespace uia

// mingw's headers leave out the Invoke pattern's interface, as they do the numbers below.
__CRT_UUID_DECL (uia::IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)

// UI Automation as a screen reader on Windows reaches the Hub: JUCE's own providers, asked
// through the flat client of uiautomationcore.dll. Wine 8 has no COM client and aborts in
// its pattern functions; its flat client works, but across threads it deadlocks against
// providers that ask for COM threading, as JUCE's do. So the providers are handed out
// wrapped, without that ask, and the client is used only on the thread that owns the
// window, where it calls them straight in.
namespace uia
{
    // Its uiautomationcoreapi.h does not compile as C++.
    enum ControlType : int
    {
        buttonControl = 50000,
        editControl = 50004,
        hyperlinkControl = 50005,
        progressBarControl = 50012,
    };

    constexpr PROPERTYID runtimeIdProperty = 30000, controlTypeProperty = 30003,
                         nameProperty = 30005, isKeyboardFocusableProperty = 30009, isEnabledProperty = 30010;
    constexpr PATTERNID invokePattern = 10000;
    constexpr LONG rootObjectId = -25; // what WM_GETOBJECT asks for the providers' root

    using HUIANODE = struct UiaNode*;

    // A COM pointer that releases what it holds.
    template <typename Interface>
    class Ref
    {
    public:
        Ref() = default;
        Ref (const Ref& other) : p (other.p)
        {
            if (p != nullptr)
                p->AddRef();
        }
        Ref& operator= (Ref other)
        {
            std::swap (p, other.p);
            return *this;
        }
        ~Ref()
        {
            if (p != nullptr)
                p->Release();
        }

        // Takes over a reference the caller already holds.
        static Ref adopt (Interface* owned)
        {
            Ref r;
            r.p = owned;
            return r;
        }

        template <typename Other>
        Ref<Other> as() const
        {
            Other* other = nullptr;
            if (p != nullptr)
                p->QueryInterface (__uuidof (Other), reinterpret_cast<void**> (&other));
            return Ref<Other>::adopt (other);
        }

        Interface* get() const { return p; }
        Interface* operator->() const { return p; }
        explicit operator bool() const { return p != nullptr; }

        // For a function that hands out a new reference.
        Interface** out()
        {
            *this = {};
            return &p;
        }

    private:
        Interface* p = nullptr;
    };

    //==============================================================================
    class Wrappers;

    // One of JUCE's providers as the client sees it: everything is passed on, except that
    // it asks for no COM threading, and the elements it leads to come wrapped as well.
    class SameThreadProvider final : public IRawElementProviderSimple,
                                     public IRawElementProviderFragment,
                                     public IRawElementProviderFragmentRoot
    {
    public:
        SameThreadProvider (Ref<IRawElementProviderSimple> juceProvider, std::shared_ptr<Wrappers> all);

        HRESULT STDMETHODCALLTYPE QueryInterface (REFIID id, void** result) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount; }
        ULONG STDMETHODCALLTYPE Release() override;

        HRESULT STDMETHODCALLTYPE get_ProviderOptions (ProviderOptions* options) override;
        HRESULT STDMETHODCALLTYPE GetPatternProvider (PATTERNID id, IUnknown** result) override;
        HRESULT STDMETHODCALLTYPE GetPropertyValue (PROPERTYID id, VARIANT* result) override;
        HRESULT STDMETHODCALLTYPE get_HostRawElementProvider (IRawElementProviderSimple** result) override;

        HRESULT STDMETHODCALLTYPE Navigate (NavigateDirection direction, IRawElementProviderFragment** result) override;
        HRESULT STDMETHODCALLTYPE GetRuntimeId (SAFEARRAY** result) override;
        HRESULT STDMETHODCALLTYPE get_BoundingRectangle (UiaRect* result) override;
        HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots (SAFEARRAY** result) override;
        HRESULT STDMETHODCALLTYPE SetFocus() override;
        HRESULT STDMETHODCALLTYPE get_FragmentRoot (IRawElementProviderFragmentRoot** result) override;

        HRESULT STDMETHODCALLTYPE ElementProviderFromPoint (double x, double y, IRawElementProviderFragment** result) override;
        HRESULT STDMETHODCALLTYPE GetFocus (IRawElementProviderFragment** result) override;

        std::optional<int> runtimeIdEnd() const;

    private:
        void noteCaller() const;
        HRESULT wrapped (HRESULT hr, IRawElementProviderFragment* found, IRawElementProviderFragment** result) const;

        std::atomic<ULONG> refCount { 1 };
        Ref<IRawElementProviderSimple> simple;
        Ref<IRawElementProviderFragment> fragment;
        Ref<IRawElementProviderFragmentRoot> root;
        std::shared_ptr<Wrappers> wrappers;
    };

    // Every provider handed to the client, each element wrapped once and kept until the
    // window goes, so that the client's nodes always find their wrapper.
    class Wrappers
    {
    public:
        explicit Wrappers (DWORD windowThread) : owner (windowThread) {}

        Ref<SameThreadProvider> wrap (const Ref<IRawElementProviderSimple>& juceProvider, const std::shared_ptr<Wrappers>& self);

        // The wrapper of the element whose runtime id, as the client reports it, ends so.
        Ref<SameThreadProvider> find (int runtimeIdEnd) const;

        void clear() { made.clear(); }

        const DWORD owner;
        std::atomic<int> callsFromOtherThreads { 0 };

    private:
        std::map<IUnknown*, Ref<SameThreadProvider>> made;
    };

    //==============================================================================
    // Wine's uiautomationcore.dll as a client: mingw ships no import library for it.
    class FlatClient
    {
    public:
        FlatClient();
        bool isLoaded() const;

        class Node
        {
        public:
            Node() = default;
            Node (const FlatClient& c, HUIANODE h);

            explicit operator bool() const { return handle != nullptr; }

            std::optional<juce::String> name() const;
            std::optional<int> controlType() const;
            std::optional<bool> isEnabled() const { return flag (isEnabledProperty); }
            std::optional<bool> isKeyboardFocusable() const { return flag (isKeyboardFocusableProperty); }
            std::optional<int> runtimeIdEnd() const;

            Node firstChild() const;
            Node nextSibling() const;

        private:
            bool property (PROPERTYID id, VARIANT& value) const;
            std::optional<bool> flag (PROPERTYID id) const;

            const FlatClient* client = nullptr;
            std::shared_ptr<UiaNode> handle;
        };

        Node fromWindow (HWND window) const;
        LRESULT returnProvider (HWND window, WPARAM w, LPARAM l, IRawElementProviderSimple* provider) const;

    private:
        Node move (HUIANODE from, NavigateDirection direction) const;

        HMODULE dll = nullptr;
        HRESULT (WINAPI* nodeFromHandle) (HWND, HUIANODE*) = nullptr;
        HRESULT (WINAPI* navigate) (HUIANODE, NavigateDirection, void*, void*, SAFEARRAY**, BSTR*) = nullptr;
        HRESULT (WINAPI* getPropertyValue) (HUIANODE, PROPERTYID, VARIANT*) = nullptr;
        HRESULT (WINAPI* nodeFromVariant) (VARIANT*, HUIANODE*) = nullptr;
        BOOL (WINAPI* nodeRelease) (HUIANODE) = nullptr;
        LRESULT (WINAPI* returnRawElementProvider) (HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    };

    //==============================================================================
    // A component on the desktop whose window answers UI Automation's request for its
    // root with the component's own JUCE provider, wrapped.
    class ProvidedWindow
    {
    public:
        explicit ProvidedWindow (juce::Component& onDesktop);
        ~ProvidedWindow();

        HWND handle() const { return window; }
        const FlatClient& client() const { return flatClient; }
        FlatClient::Node root() const { return flatClient.fromWindow (window); }

        // Below the root, depth first, as a reader walks it.
        std::vector<FlatClient::Node> elements() const;

        Ref<SameThreadProvider> provider (const FlatClient::Node& node) const;
        Ref<SameThreadProvider> rootProvider();

        // Calls that reached JUCE's providers from any thread but the window's.
        int callsFromOtherThreads() const { return wrappers->callsFromOtherThreads; }

    private:
        static LRESULT CALLBACK answerForTheRoot (HWND h, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self);

        juce::Component& component;
        HWND window = nullptr;
        FlatClient flatClient;
        std::shared_ptr<Wrappers> wrappers;

        JUCE_DECLARE_NON_COPYABLE (ProvidedWindow)
    };
} // namespace uia
