#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"

namespace velmora::shell {

// The phone's services as the page's messages reach them: links, share,
// payment, the QR code image and toasts. A message the player caused by a
// tap plays the click sound first (a missing sound only logs a warning); the
// link messages also start a permissions run on `owner`, which does not wait
// for it. A failing device call is not caught: it ends its message. Main
// thread only.
class PageDeviceServices {
 public:
  // `owner` runs the permission routines and outlives this object.
  explicit PageDeviceServices(velmora::engine::Component& owner);

  // "UpdateShowUrl": permissions, click, the URL opened by the system.
  void OpenUrl(const std::string& url);
  // "SocialShare": click, the host activity's "makeShare".
  void Share(const std::string& title, const std::string& subject, const std::string& message);
  // "UpdateShowUri": permissions, click, the host activity's "makePayment".
  void OpenPaymentUri(const std::string& uri);
  // "UpdateDownloadUri": click, permissions, the Base64 image written as
  // QRCodeImg.png into the download folder, replacing an older one; text
  // that is not bare Base64 writes nothing.
  void SaveQrCode(const std::string& base64);
  // A toast, shown only in debug mode.
  void ShowToast(const std::string& message);

  // Asks for each of Permissions() in turn, one look per frame: a permission
  // not granted is requested once and looked at again each frame until it
  // is granted; then the next one.
  static velmora::engine::Routine AskForPermissions();
  // The permissions AskForPermissions asks for, in its order.
  static const std::vector<std::string>& Permissions();

 private:
  void WriteQrCode(const std::string& base64);

  velmora::engine::Component& owner_;
};

}  // namespace velmora::shell
