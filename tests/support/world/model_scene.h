#pragma once
// A model world for tests: a file system holding model files, split server and client
// object tables (the server's current for the calling thread), the engine globals
// pointing at the file system and the model service bound to the engine's seams. On
// destruction the service, its caches and the globals are reset.
#include <memory>
#include <string>

#include "engine/assets/vfs.h"
#include "engine/server/object_table.h"
#include "support/world/model_writer.h"

namespace drev::compat {
struct KRObject;
}

namespace drev::test {

class ModelScene {
 public:
  ModelScene();
  ~ModelScene();
  ModelScene(const ModelScene&) = delete;
  ModelScene& operator=(const ModelScene&) = delete;

  drev::assets::VFS& Files() { return vfs_; }
  void AddFile(const std::string& name, const ModelFileSpec& spec) { AddModelFile(vfs_, name, spec); }
  compat::ObjectTable& Server() { return server_; }
  compat::ObjectTable& Client() { return client_; }
  // Makes the server (or client) table current for the calling thread.
  void UseServer();
  void UseClient();
  // A model object with the file in the current table (type 1, cross-fade flag 0x80 when
  // asked), its handle in out when given.
  compat::KRObject* AddModel(const std::string& file, KRVector position = {}, bool crossFade = false,
                             ObjectHandle* out = nullptr);
  // The client peer of a server object: same slot and generation in the client table.
  compat::KRObject* AddClientPeer(ObjectHandle serverHandle, const std::string& file);

 private:
  drev::assets::VFS vfs_;
  compat::ObjectTable server_;
  compat::ObjectTable client_;
};

}  // namespace drev::test
