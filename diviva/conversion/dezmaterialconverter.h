// The material converter: moves the textures of a scene between the two forms a
// scene can hold them in. Before writing formats that keep textures per polygon,
// the textures connected to the channels of a node's materials move into texture
// layer elements of the node's geometry; after reading such formats (and after
// writing them), the textures of texture layer elements are connected to copies of
// the node's materials and the texture elements are removed.
#pragma once

#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezlayerelement.h"

#include <cstddef>
#include <memory>

namespace diviva
{

class DezManager;
class DezNode;
class DezObject;
class DezScene;
class DezSurfaceMaterial;

/// The layered-texture blend mode of a texture element's blend mode (values past the last mode give eNormal).
DezLayeredTexture::EBlendMode ConvertLETBlendMode(DezLayerElementTexture::EBlendMode mode);
/// The texture element blend mode of a layered-texture input's blend mode (values past the last mode give eNormal).
DezLayerElementTexture::EBlendMode ConvertLTBlendMode(DezLayeredTexture::EBlendMode mode);

/// Converts a scene's textures between material channels and texture layer elements.
class DezMaterialConverter
{
public:
    /// A converter creating its objects through the manager; the default material (not owned) stands for index -1.
    explicit DezMaterialConverter(DezManager& manager, DezSurfaceMaterial* defaultMaterial = nullptr);
    /// Frees the converter's tables; the objects they name are not touched.
    ~DezMaterialConverter();
    DezMaterialConverter(const DezMaterialConverter&) = delete;
    DezMaterialConverter& operator=(const DezMaterialConverter&) = delete;

    /// Moves every material texture of the scene into texture layer elements; false when a node could not be converted.
    bool AssignTexturesToLayerElements(DezScene& scene);
    /// Moves the textures of the node's materials into texture layer elements of its geometry.
    bool AssignTexturesToLayerElements(DezNode* node);
    /// Connects the textures of every texture layer element of the scene to copies of the nodes' materials.
    bool ConnectTexturesToMaterials(DezScene& scene);
    /// Connects the textures of the node's texture layer elements to copies of its materials.
    bool ConnectTexturesToMaterials(DezNode* node);

    /// The material made for index -1 (or given at construction); null until one was needed.
    DezSurfaceMaterial* GetDefaultMaterial() const { return mDefaultMaterial; }

    struct Tables;

private:
    /// Connects the texture to the material's property of the channel (0 to 16) and puts it in the material's scene.
    void ConnectTextures(DezSurfaceMaterial* material, DezObject* texture, int channel) const;

    DezManager& mManager;
    DezSurfaceMaterial* mDefaultMaterial;
    std::unique_ptr<Tables> mTables;
};

} // namespace diviva
