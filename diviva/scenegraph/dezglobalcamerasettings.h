// DezGlobalCameraSettings: the scene-wide camera state of one scene: the seven
// producer cameras (the standard perspective and orthographic views), the scene's
// camera switcher, the name of the default camera and the default viewing mode.
//
// A plain class, not an DezObject. Each scene makes one with its manager and itself,
// assigns it when the scene is copied, restores its defaults when the scene is
// cleared and deletes it with the scene. The producer cameras and their nodes are
// objects of the manager that are not members of the scene; deleting the settings
// destroys the producer nodes (and with them their cameras) and the switcher's node.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezcamera.h"

namespace diviva
{

class DezCameraSwitcher;
class DezDocument;
class DezManager;

class DezGlobalCameraSettings
{
public:
    /// The default viewing mode as files store it: an integer passed through unchanged.
    enum EViewingMode : int
    {
    };

    /// Settings of `scene` (the scene itself, seen as its document base): the producer
    /// cameras are made in `manager` and given their default settings.
    DezGlobalCameraSettings(DezManager& manager, DezDocument& scene);
    /// Destroys the producer nodes and the switcher's node.
    ~DezGlobalCameraSettings();
    DezGlobalCameraSettings(const DezGlobalCameraSettings&) = delete;
    /// Copies the default camera name, the viewing mode and each producer camera both
    /// sides have; the switcher is not copied and nothing is created or destroyed.
    DezGlobalCameraSettings& operator=(const DezGlobalCameraSettings& other);

    /// Makes the seven producer cameras, each the attribute of its own hidden node
    /// named after it, then restores the defaults. Earlier cameras are not destroyed.
    void CreateProducerCameras();
    /// Destroys the node of each producer camera and of the switcher, and forgets them.
    void DestroyProducerCameras();
    /// Default camera "Producer Perspective", viewing mode 0, and the default settings
    /// of each producer camera; the switcher is left alone.
    void RestoreDefaultSettings();

    DezCamera* GetCameraProducerPerspective() const { return mCameraProducerPerspective; }
    DezCamera* GetCameraProducerFront() const { return mCameraProducerFront; }
    DezCamera* GetCameraProducerBack() const { return mCameraProducerBack; }
    DezCamera* GetCameraProducerLeft() const { return mCameraProducerLeft; }
    DezCamera* GetCameraProducerRight() const { return mCameraProducerRight; }
    DezCamera* GetCameraProducerTop() const { return mCameraProducerTop; }
    DezCamera* GetCameraProducerBottom() const { return mCameraProducerBottom; }
    /// True when `camera` is one of the seven producer cameras; false for null.
    bool IsProducerCamera(DezCamera* camera) const;
    /// Forgets `attribute` wherever it is held as a producer camera or the switcher.
    /// Called while the attribute is being destroyed (it may be destroyed behind the
    /// settings' back, for instance by the manager's removal of a whole class).
    void ForgetNodeAttribute(const DezNodeAttribute* attribute);

    /// The scene's camera switcher, or null.
    DezCameraSwitcher* GetCameraSwitcher() const { return mCameraSwitcher; }
    /// Destroys the node of the switcher held so far, then holds `switcher` (may be
    /// null). Setting the switcher already held does nothing.
    void SetCameraSwitcher(DezCameraSwitcher* switcher);

    /// Takes a producer name, "Camera Switcher" or the name of a node of the scene as
    /// the default camera. False, with eInvalidParameter for a null or empty name or
    /// eFailure "Unable to find specified camera" for an unknown one, and no change.
    bool SetDefaultCamera(const char* name, DezStatus* status = nullptr);
    /// Never null.
    const char* GetDefaultCamera() const { return mDefaultCamera.Buffer(); }
    void SetDefaultViewingMode(EViewingMode mode) { mDefaultViewingMode = mode; }
    EViewingMode GetDefaultViewingMode() const { return mDefaultViewingMode; }

    /// Copies `camera` into the producer camera of that producer name. With `keep`,
    /// every other source object of the camera's node is also connected to the
    /// producer camera's node. False for a null or empty name, an unknown name, a
    /// missing producer camera or a null camera.
    bool CopyProducerCamera(const char* name, const DezCamera* camera, bool keep = false) const;

private:
    // A scene being cleared forgets its switcher before destroying its members.
    friend class DezScene;

    DezDocument* mScene;
    DezString mDefaultCamera;
    EViewingMode mDefaultViewingMode;
    DezCamera* mCameraProducerPerspective;
    DezCamera* mCameraProducerFront;
    DezCamera* mCameraProducerBack;
    DezCamera* mCameraProducerLeft;
    DezCamera* mCameraProducerRight;
    DezCamera* mCameraProducerTop;
    DezCamera* mCameraProducerBottom;
    DezCameraSwitcher* mCameraSwitcher;
};

/// Resets the camera, then gives it the producer settings: field of view 40 with the
/// matching focal length, near 0.1, far 10000, the projection, up vector and
/// position; its node (if any) is hidden and moved to the position. Nothing for null.
void SetProducerCameraDefaultSettings(DezCamera* camera, DezCamera::EProjectionType projection,
                                      const DezDouble3& position, const DezDouble3& upVector);

} // namespace diviva
