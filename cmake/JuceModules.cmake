# JUCE's modules are interface libraries: whoever links one compiles its .cpp files. We
# want them compiled once, in the core library, while the app, the tests and the tools
# still link the modules for their headers, definitions and system libraries.

include_guard (GLOBAL)

# Keeps each named module's sources for `owner` alone, marks the modules' headers as
# system headers for every consumer, and silences warnings in JUCE's own sources: a
# build then reports warnings about our code only.
function (hub_compile_juce_modules_in owner)
    foreach (module IN LISTS ARGN)
        get_target_property (sources ${module} INTERFACE_SOURCES)
        set (ownedSources)
        foreach (source IN LISTS sources)
            if (source MATCHES "\\.(c|cpp|mm|r)$")
                set_source_files_properties ("${source}" PROPERTIES COMPILE_OPTIONS -w)
            endif()
            list (APPEND ownedSources "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${owner}>:${source}>")
        endforeach()
        set_target_properties (${module} PROPERTIES INTERFACE_SOURCES "${ownedSources}" SYSTEM TRUE)
    endforeach()
endfunction()
