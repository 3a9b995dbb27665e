# The VST3 SDK classes from ZRV_VST3_SDK_DIR, compiled as they ship (never copied into the repository).
# zrv_vst3_sdk: what a plug-in module needs. zrv_vst3_sdk_hosting: the host-side helpers for test hosts
# and tools that load the bundle.

set(ZRV_VST3_SDK_SOURCES
  pluginterfaces/base/conststringtable.cpp
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  base/source/baseiids.cpp
  base/source/fbuffer.cpp
  base/source/fdebug.cpp
  base/source/fobject.cpp
  base/source/fstreamer.cpp
  base/source/fstring.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp)

foreach(source IN LISTS ZRV_VST3_SDK_SOURCES)
  if(NOT EXISTS "${ZRV_VST3_SDK_DIR}/${source}")
    message(FATAL_ERROR "VST3 SDK source ${source} not found under ZRV_VST3_SDK_DIR=${ZRV_VST3_SDK_DIR}; "
                        "scripts/install-deps installs juce-modules-source")
  endif()
endforeach()

list(TRANSFORM ZRV_VST3_SDK_SOURCES PREPEND "${ZRV_VST3_SDK_DIR}/")
add_library(zrv_vst3_sdk STATIC ${ZRV_VST3_SDK_SOURCES} "${CMAKE_CURRENT_LIST_DIR}/vst3_sdk_iids.cpp")
# SYSTEM: the SDK's own headers are not held to the project's warning flags.
target_include_directories(zrv_vst3_sdk SYSTEM PUBLIC "${ZRV_VST3_SDK_DIR}")
# The SDK's debug layer is chosen by RELEASE/DEVELOPMENT; the module always ships the release form.
target_compile_definitions(zrv_vst3_sdk PUBLIC RELEASE=1)
target_compile_options(zrv_vst3_sdk PRIVATE -w)
target_link_libraries(zrv_vst3_sdk PUBLIC Threads::Threads)

add_library(zrv_vst3_sdk_hosting STATIC
  "${ZRV_VST3_SDK_DIR}/public.sdk/source/vst/hosting/hostclasses.cpp"
  "${ZRV_VST3_SDK_DIR}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp")
target_compile_options(zrv_vst3_sdk_hosting PRIVATE -w)
target_link_libraries(zrv_vst3_sdk_hosting PUBLIC zrv_vst3_sdk)
