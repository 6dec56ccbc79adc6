# Source lists of the libraries; one line a file, sorted.

# The binary interface's base class: the plug-in and every host link it, so
# that both have its type information (the sanitizers' vptr check needs it).
set(TRWRITER_ABI_SOURCES
    abi/VXEffect.cpp
)

# The core: everything that needs no window (sample formats, file layouts,
# the recorder, the file loader, trace and clock, colours, file access, the
# waveform strips' arithmetic, the spectrum's transform, windows and scan,
# the spectrum view's ranges, spectra and shapes).
# No Qt here; the plug-in, trhost, the tests and the benchmarks link it.
set(TRWRITER_CORE_SOURCES
    recording/DecodeCache.cpp
    recording/FileLayout.cpp
    recording/FileViewer.cpp
    recording/LevelReference.cpp
    recording/PeakBuilder.cpp
    recording/PeakFold.cpp
    recording/PeakFoldWide.cpp
    recording/PeakPlace.cpp
    recording/RecordTarget.cpp
    recording/Recorder.cpp
    recording/SampleFormat.cpp
    recording/SampleRead.cpp
    recording/SampleStats.cpp
    spectrum/FftEngine.cpp
    spectrum/Spectrogram.cpp
    spectrum/SpectrogramColours.cpp
    spectrum/SpectrumAxes.cpp
    spectrum/SpectrumMath.cpp
    spectrum/SpectrumModel.cpp
    spectrum/SpectrumRange.cpp
    spectrum/SpectrumScan.cpp
    support/ChannelColours.cpp
    support/Clock.cpp
    support/FileAccess.cpp
    support/FileLock.cpp
    support/FileRead.cpp
    support/Trace.cpp
    wavenav/PeakReader.cpp
    wavenav/StripHit.cpp
    wavenav/StripStack.cpp
    wavenav/ViewSteps.cpp
    wavenav/WaveAxes.cpp
    wavenav/WaveRenderer.cpp
    wavenav/WaveView.cpp
    wavenav/WaveZoom.cpp
)

# The platform layer: windows, messages, timers, dialogs, menus, prompts and
# drawing surfaces over Qt, standing in for the window system, and the value
# read-out window both views show (it needs nothing but a window and a
# surface). No application logic.
set(TRWRITER_PLATFORM_SOURCES
    platform/Answers.cpp
    platform/Cursor.cpp
    platform/Dialog.cpp
    platform/Menu.cpp
    platform/MessageQueue.cpp
    platform/Surface.cpp
    platform/ToolTipWnd.cpp
)

# Dialog templates, menus and the icon, as data with their numeric ids.
set(TRWRITER_RESOURCE_SOURCES
    resources/Icon.cpp
    resources/Menus.cpp
    resources/Templates.cpp
)

# The plug-in's windows and the objects that own them: the editor dialog,
# its commands and fields, the loading dialog, the view coordinator, the
# strips' painting, and the plug-in object the host creates.
set(TRWRITER_APP_SOURCES
    editor/DecodedOpen.cpp
    editor/DlgLoad.cpp
    editor/DlgStats.cpp
    editor/EditorInput.cpp
    editor/FileCommands.cpp
    editor/PlayQueries.cpp
    editor/PositionFields.cpp
    editor/PropDialog.cpp
    editor/StatsWindow.cpp
    editor/WaveManager.cpp
    plugin/CTRWriterApp.cpp
    plugin/PlugIn.cpp
    spectrum/DlgScan.cpp
    spectrum/FFTNav.cpp
    wavenav/StripPainter.cpp
    wavenav/WaveNav.cpp
    wavenav/WaveNavInput.cpp
)

# trhost, the substitute host: knows the plug-in through abi/VXEffect.h
# only, and links the core for shared checks and wording.
set(TRWRITER_HOST_SOURCES
    host/CacheCommand.cpp
    host/CommandFile.cpp
    host/FileInfo.cpp
    host/Host.cpp
    host/FileSource.cpp
    host/HostOptions.cpp
    host/OptionTable.cpp
    host/Project.cpp
    host/InputSource.cpp
    host/PlayFile.cpp
    host/PlayMix.cpp
    host/PlayOutput.cpp
    host/Playback.cpp
    host/PlayAlsa.cpp
    host/Player.cpp
    host/Recording.cpp
    host/RecordingChecks.cpp
    host/RecordingSession.cpp
    host/SpectrumExport.cpp
    host/SpectrogramExport.cpp
    host/StatsExport.cpp
    host/StopSignals.cpp
    host/TransportWindow.cpp
    host/TransportPlay.cpp
)
