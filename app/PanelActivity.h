#pragma once

/** What every measuring screen offers its host: stop whatever it is doing.

    deactivate() stops the screen's signal and measurement, removes its audio callback, stops its
    timer and resets its start button. The host calls it on the screen it leaves.
*/
class PanelActivity
{
public:
    virtual ~PanelActivity() = default;
    virtual void deactivate() = 0;
};
