/*
 * Carries out the plug-in commands and keeps open plug-in editors idled. The functions fetch the
 * player anew on each call and take null to mean that no synthesiser is running. CVstIdlePass runs
 * when the event loop is about to block, and a short timer wakes the loop again for as long as
 * editors report being open.
 */
#include "app/VstCommands.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include "playback/PlaybackSettings.h"
#include "playback/synth/VstHost.h"
#include "playback/ui/VstSetupDialog.h"
#include "settings/PropertiesOwner.h"

bool RunVstPlaybackSetup(QWidget* parent)
{
    CNativePlaybackSetupDialog dialog(parent);
    // Modal to the main window only: the plug-ins' own windows stay usable.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.SetUseModWheel(PlaybackSettingBool(kSettingModWheelVelocity));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Without a settings owner the choice isn't stored, yet the accepted dialog still returns
    // true.
    if (IPropertiesOwner* settings = GetPlaybackSettings())
        settings->SetSettingBool(kSettingModWheelVelocity, dialog.UseModWheel());
    return true;
}

void ToggleVstEditor()
{
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    if (!player)
        return;
    if (player->IsEditorVisible(0))
        player->HideEditor(0);
    else
        player->ShowEditor(0);
}

VstEditorCommandState GetVstEditorCommandState()
{
    const CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    return {player != nullptr, player && player->IsEditorVisible(0)};
}

bool IdleVstEditors()
{
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    return player && player->IdleEditors();
}

CVstIdlePass::CVstIdlePass() : m_repeat(std::make_unique<QTimer>())
{
    m_repeat->setSingleShot(true);
    m_repeat->setInterval(kRepeatMs);
    // The dispatcher must exist by now, or the pass is never connected. Using the timer as context
    // ends the connection when the timer is destroyed, so the captured pointer isn't used
    // afterwards.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_repeat.get(), [this] { OnIdle(); });
}

// Defined here because the header only declares QTimer, and unique_ptr needs the complete type to
// delete it.
CVstIdlePass::~CVstIdlePass() = default;

bool CVstIdlePass::IsRepeating() const
{
    return m_repeat->isActive();
}

void CVstIdlePass::OnIdle()
{
    // An editor that runs events of its own does not idle itself again.
    if (m_busy)
        return;
    m_busy = true;
    const bool again = IdleVstEditors();
    m_busy = false;
    // Nothing is connected to the timeout: its expiry merely wakes the loop, which then blocks
    // again and triggers the next pass. An active timer is left alone, since restarting it would
    // put off the wake-up.
    if (again && !m_repeat->isActive())
        m_repeat->start();
}
