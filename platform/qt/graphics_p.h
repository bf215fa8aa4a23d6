// The Qt side of qt::Image and qt::Font, private to the binding.
#pragma once

#include "qt/Graphics.h"

#include <QFont>
#include <QIcon>
#include <QImage>

namespace qt {

class Image {
public:
    explicit Image(QImage image) : image_(std::move(image)) {}
    const QImage& image() const { return image_; }
    // The picture as an icon, made when first asked for: pixmaps exist only
    // once the application object does.
    const QIcon& icon() const;

private:
    QImage image_;
    mutable std::unique_ptr<QIcon> icon_;
};

QFont qfont(const Font& font);

}  // namespace qt
