# Source lists of the libraries; one line a file.

set(TRWRITER_CORE_SOURCES
    recording/FileLayout.cpp
    recording/FileViewer.cpp
    recording/Recorder.cpp
    recording/RecordTarget.cpp
    platform/FileLock.cpp
    recording/SampleFormat.cpp
    support/FileAccess.cpp
    support/ChannelColours.cpp
    support/Clock.cpp
    support/Trace.cpp
)

set(TRWRITER_PLATFORM_SOURCES
    platform/Answers.cpp
    platform/Cursor.cpp
    platform/Dialog.cpp
    platform/Menu.cpp
    platform/MessageQueue.cpp
    platform/Surface.cpp
)

set(TRWRITER_RESOURCE_SOURCES
    resources/Icon.cpp
    resources/Menus.cpp
    resources/Templates.cpp
)

set(TRWRITER_APP_SOURCES
    editor/FileCommands.cpp
    recording/DlgLoad.cpp
    editor/PositionFields.cpp
    editor/PropDialog.cpp
    editor/ToolTipWnd.cpp
    editor/WaveManager.cpp
    plugin/CTRWriterApp.cpp
    plugin/PlugIn.cpp
    plugin/VXEffect.cpp
)

set(TRWRITER_HOST_SOURCES
    host/Host.cpp
    host/HostOptions.cpp
    host/Recording.cpp
    host/StopSignals.cpp
)
