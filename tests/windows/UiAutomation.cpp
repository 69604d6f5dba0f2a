#include "UiAutomation.h"

#include <commctrl.h>

namespace uia
{
    SameThreadProvider::SameThreadProvider (Ref<IRawElementProviderSimple> juceProvider, std::shared_ptr<Wrappers> all)
        : simple (std::move (juceProvider)),
          fragment (simple.as<IRawElementProviderFragment>()),
          root (simple.as<IRawElementProviderFragmentRoot>()),
          wrappers (std::move (all))
    {
    }

    HRESULT SameThreadProvider::QueryInterface (REFIID id, void** result)
    {
        if (result == nullptr)
            return E_POINTER;

        *result = nullptr;
        if (id == __uuidof (IUnknown) || id == __uuidof (IRawElementProviderSimple))
            *result = static_cast<IRawElementProviderSimple*> (this);
        else if (id == __uuidof (IRawElementProviderFragment) && fragment)
            *result = static_cast<IRawElementProviderFragment*> (this);
        else if (id == __uuidof (IRawElementProviderFragmentRoot) && root)
            *result = static_cast<IRawElementProviderFragmentRoot*> (this);
        else
            return E_NOINTERFACE;

        AddRef();
        return S_OK;
    }

    ULONG SameThreadProvider::Release()
    {
        const auto left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }

    void SameThreadProvider::noteCaller() const
    {
        if (GetCurrentThreadId() != wrappers->owner)
            ++wrappers->callsFromOtherThreads;
    }

    // JUCE's answer is always a server-side provider with COM threading; Wine asks for it on
    // a thread of its own when it takes an element in, so it is given here, without the
    // COM threading and without calling into JUCE from that thread.
    HRESULT SameThreadProvider::get_ProviderOptions (ProviderOptions* options)
    {
        if (options == nullptr)
            return E_INVALIDARG;

        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }

    HRESULT SameThreadProvider::GetPatternProvider (PATTERNID id, IUnknown** result)
    {
        noteCaller();
        return simple->GetPatternProvider (id, result);
    }

    HRESULT SameThreadProvider::GetPropertyValue (PROPERTYID id, VARIANT* result)
    {
        noteCaller();
        return simple->GetPropertyValue (id, result);
    }

    HRESULT SameThreadProvider::get_HostRawElementProvider (IRawElementProviderSimple** result)
    {
        noteCaller();
        return simple->get_HostRawElementProvider (result);
    }

    HRESULT SameThreadProvider::wrapped (HRESULT hr, IRawElementProviderFragment* found, IRawElementProviderFragment** result) const
    {
        const auto owned = Ref<IRawElementProviderFragment>::adopt (found);
        if (FAILED (hr) || ! owned)
            return hr;

        const auto wrapper = wrappers->wrap (owned.as<IRawElementProviderSimple>(), wrappers);
        return wrapper->QueryInterface (__uuidof (IRawElementProviderFragment), reinterpret_cast<void**> (result));
    }

    HRESULT SameThreadProvider::Navigate (NavigateDirection direction, IRawElementProviderFragment** result)
    {
        noteCaller();
        if (result == nullptr)
            return E_INVALIDARG;

        *result = nullptr;
        IRawElementProviderFragment* found = nullptr;
        const auto hr = fragment->Navigate (direction, &found);
        return wrapped (hr, found, result);
    }

    HRESULT SameThreadProvider::GetRuntimeId (SAFEARRAY** result)
    {
        noteCaller();
        return fragment->GetRuntimeId (result);
    }

    HRESULT SameThreadProvider::get_BoundingRectangle (UiaRect* result)
    {
        noteCaller();
        return fragment->get_BoundingRectangle (result);
    }

    HRESULT SameThreadProvider::GetEmbeddedFragmentRoots (SAFEARRAY** result)
    {
        noteCaller();
        return fragment->GetEmbeddedFragmentRoots (result);
    }

    HRESULT SameThreadProvider::SetFocus()
    {
        noteCaller();
        return fragment->SetFocus();
    }

    HRESULT SameThreadProvider::get_FragmentRoot (IRawElementProviderFragmentRoot** result)
    {
        noteCaller();
        if (result == nullptr)
            return E_INVALIDARG;

        *result = nullptr;
        Ref<IRawElementProviderFragmentRoot> found;
        const auto hr = fragment->get_FragmentRoot (found.out());
        if (FAILED (hr) || ! found)
            return hr;

        const auto wrapper = wrappers->wrap (found.as<IRawElementProviderSimple>(), wrappers);
        return wrapper->QueryInterface (__uuidof (IRawElementProviderFragmentRoot), reinterpret_cast<void**> (result));
    }

    HRESULT SameThreadProvider::ElementProviderFromPoint (double x, double y, IRawElementProviderFragment** result)
    {
        noteCaller();
        if (result == nullptr)
            return E_INVALIDARG;

        *result = nullptr;
        IRawElementProviderFragment* found = nullptr;
        const auto hr = root->ElementProviderFromPoint (x, y, &found);
        return wrapped (hr, found, result);
    }

    HRESULT SameThreadProvider::GetFocus (IRawElementProviderFragment** result)
    {
        noteCaller();
        if (result == nullptr)
            return E_INVALIDARG;

        *result = nullptr;
        IRawElementProviderFragment* found = nullptr;
        const auto hr = root->GetFocus (&found);
        return wrapped (hr, found, result);
    }

    std::optional<int> SameThreadProvider::runtimeIdEnd() const
    {
        SAFEARRAY* id = nullptr;
        if (! fragment || FAILED (fragment->GetRuntimeId (&id)) || id == nullptr)
            return std::nullopt;

        LONG upper = -1;
        int last = 0;
        const auto read = SUCCEEDED (SafeArrayGetUBound (id, 1, &upper)) && upper >= 0 && SUCCEEDED (SafeArrayGetElement (id, &upper, &last));
        SafeArrayDestroy (id);
        return read ? std::optional<int> (last) : std::nullopt;
    }

    //==============================================================================
    Ref<SameThreadProvider> Wrappers::wrap (const Ref<IRawElementProviderSimple>& juceProvider, const std::shared_ptr<Wrappers>& self)
    {
        const auto identity = juceProvider.as<IUnknown>();
        auto& wrapper = made[identity.get()];
        if (! wrapper)
            wrapper = Ref<SameThreadProvider>::adopt (new SameThreadProvider (juceProvider, self));
        return wrapper;
    }

    Ref<SameThreadProvider> Wrappers::find (int runtimeIdEnd) const
    {
        for (const auto& [identity, wrapper] : made)
            if (wrapper->runtimeIdEnd() == runtimeIdEnd)
                return wrapper;
        return {};
    }

    //==============================================================================
    namespace
    {
        // The flat client's condition and cache request, laid out as Windows declares them.
        struct Condition
        {
            int type; // ConditionType_True
        };

        struct CacheRequest
        {
            Condition* viewCondition;
            int scope; // TreeScope_Element
            PROPERTYID* properties;
            int propertyCount;
            PATTERNID* patterns;
            int patternCount;
            int elementMode; // AutomationElementMode_Full
        };

        template <typename Function>
        void load (HMODULE dll, Function& f, const char* name)
        {
            f = reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (dll, name)));
        }
    } // namespace

    FlatClient::FlatClient() : dll (LoadLibraryW (L"uiautomationcore.dll"))
    {
        if (dll == nullptr)
            return;

        load (dll, nodeFromHandle, "UiaNodeFromHandle");
        load (dll, navigate, "UiaNavigate");
        load (dll, getPropertyValue, "UiaGetPropertyValue");
        load (dll, nodeFromVariant, "UiaHUiaNodeFromVariant");
        load (dll, nodeRelease, "UiaNodeRelease");
        load (dll, returnRawElementProvider, "UiaReturnRawElementProvider");
    }

    bool FlatClient::isLoaded() const
    {
        return nodeFromHandle != nullptr && navigate != nullptr && getPropertyValue != nullptr && nodeFromVariant != nullptr
               && nodeRelease != nullptr && returnRawElementProvider != nullptr;
    }

    FlatClient::Node FlatClient::fromWindow (HWND window) const
    {
        HUIANODE node = nullptr;
        if (FAILED (nodeFromHandle (window, &node)))
            return {};
        return { *this, node };
    }

    LRESULT FlatClient::returnProvider (HWND window, WPARAM w, LPARAM l, IRawElementProviderSimple* provider) const
    {
        return returnRawElementProvider (window, w, l, provider);
    }

    FlatClient::Node FlatClient::move (HUIANODE from, NavigateDirection direction) const
    {
        if (from == nullptr)
            return {};

        Condition everything { 0 };
        CacheRequest request { &everything, 1, nullptr, 0, nullptr, 0, 1 };
        SAFEARRAY* data = nullptr;
        BSTR structure = nullptr;

        const auto hr = navigate (from, direction, &everything, &request, &data, &structure);
        SysFreeString (structure);
        if (FAILED (hr) || data == nullptr)
            return {};

        // One row, whose first column is the element found.
        LONG first[] { 0, 0 };
        VARIANT found;
        VariantInit (&found);
        HUIANODE next = nullptr;
        if (SUCCEEDED (SafeArrayGetElement (data, first, &found)))
            nodeFromVariant (&found, &next);

        VariantClear (&found);
        SafeArrayDestroy (data);
        return { *this, next };
    }

    //==============================================================================
    FlatClient::Node::Node (const FlatClient& c, HUIANODE h) : client (&c)
    {
        if (h != nullptr)
            handle = std::shared_ptr<UiaNode> (h, [release = c.nodeRelease] (HUIANODE n) { release (n); });
    }

    FlatClient::Node FlatClient::Node::firstChild() const
    {
        return client->move (handle.get(), NavigateDirection_FirstChild);
    }

    FlatClient::Node FlatClient::Node::nextSibling() const
    {
        return client->move (handle.get(), NavigateDirection_NextSibling);
    }

    bool FlatClient::Node::property (PROPERTYID id, VARIANT& value) const
    {
        VariantInit (&value);
        return handle != nullptr && SUCCEEDED (client->getPropertyValue (handle.get(), id, &value));
    }

    std::optional<juce::String> FlatClient::Node::name() const
    {
        VARIANT v;
        std::optional<juce::String> found;
        if (property (nameProperty, v) && v.vt == VT_BSTR)
            found = juce::String (v.bstrVal);
        VariantClear (&v);
        return found;
    }

    std::optional<int> FlatClient::Node::controlType() const
    {
        VARIANT v;
        std::optional<int> found;
        if (property (controlTypeProperty, v) && v.vt == VT_I4)
            found = v.lVal;
        VariantClear (&v);
        return found;
    }

    std::optional<bool> FlatClient::Node::flag (PROPERTYID id) const
    {
        VARIANT v;
        std::optional<bool> found;
        if (property (id, v) && v.vt == VT_BOOL)
            found = v.boolVal != VARIANT_FALSE;
        VariantClear (&v);
        return found;
    }

    std::optional<int> FlatClient::Node::runtimeIdEnd() const
    {
        VARIANT v;
        std::optional<int> found;
        LONG upper = -1;
        int last = 0;
        if (property (runtimeIdProperty, v) && v.vt == (VT_I4 | VT_ARRAY) && SUCCEEDED (SafeArrayGetUBound (v.parray, 1, &upper)) && upper >= 0
            && SUCCEEDED (SafeArrayGetElement (v.parray, &upper, &last)))
            found = last;
        VariantClear (&v);
        return found;
    }

    //==============================================================================
    ProvidedWindow::ProvidedWindow (juce::Component& onDesktop)
        : component (onDesktop),
          window ((HWND) onDesktop.getWindowHandle()),
          wrappers (std::make_shared<Wrappers> (GetCurrentThreadId()))
    {
        SetWindowSubclass (window, answerForTheRoot, 1, (DWORD_PTR) this);
    }

    ProvidedWindow::~ProvidedWindow()
    {
        RemoveWindowSubclass (window, answerForTheRoot, 1);
        wrappers->clear();
    }

    LRESULT CALLBACK ProvidedWindow::answerForTheRoot (HWND h, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self)
    {
        if (message == WM_GETOBJECT && (LONG) l == rootObjectId)
        {
            auto& provided = *reinterpret_cast<ProvidedWindow*> (self);
            if (const auto root = provided.rootProvider())
                return provided.flatClient.returnProvider (h, w, l, root.as<IRawElementProviderSimple>().get());
        }

        return DefSubclassProc (h, message, w, l);
    }

    // JUCE hands out its root provider only in its own answer to WM_GETOBJECT, already
    // marshalled; the provider itself is the component's native accessibility handle,
    // a COM object whose first interface is IRawElementProviderSimple.
    Ref<SameThreadProvider> ProvidedWindow::rootProvider()
    {
        auto* handler = component.getAccessibilityHandler();
        if (handler == nullptr || handler->getNativeImplementation() == nullptr)
            return {};

        auto* native = reinterpret_cast<IRawElementProviderSimple*> (handler->getNativeImplementation());
        native->AddRef();
        const auto juceRoot = Ref<IRawElementProviderSimple>::adopt (native).as<IRawElementProviderSimple>();
        return wrappers->wrap (juceRoot, wrappers);
    }

    std::vector<FlatClient::Node> ProvidedWindow::elements() const
    {
        std::vector<FlatClient::Node> found;
        const std::function<void (const FlatClient::Node&)> walk = [&] (const FlatClient::Node& parent)
        {
            for (auto child = parent.firstChild(); child; child = child.nextSibling())
            {
                found.push_back (child);
                walk (child);
            }
        };

        if (const auto top = root())
            walk (top);
        return found;
    }

    Ref<SameThreadProvider> ProvidedWindow::provider (const FlatClient::Node& node) const
    {
        const auto id = node.runtimeIdEnd();
        return id.has_value() ? wrappers->find (*id) : Ref<SameThreadProvider> {};
    }
} // namespace uia
