/*
 * Walks the two levels of the resource tree, types and then files, and turns each uncompressed
 * file into a type, a name and a view of its bytes.
 */
#include "resources.h"

#include <QDirIterator>
#include <QResource>

namespace qt {

std::vector<EmbeddedResource> embeddedResources()
{
    std::vector<EmbeddedResource> found;
    QDirIterator types(QStringLiteral(":/grumpel"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (types.hasNext()) {
        types.next();
        QDirIterator files(types.filePath(), QDir::Files);
        while (files.hasNext()) {
            files.next();
            QResource res(files.filePath());
            if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression)
                continue;
            // The span outlives `res`, since data() points into the registered resource, not a
            // copy.
            const auto* data = reinterpret_cast<const std::byte*>(res.data());
            found.push_back({types.fileName().toStdString(), files.fileName().toStdString(),
                             {data, std::size_t(res.size())}});
        }
    }
    return found;
}

}  // namespace qt
