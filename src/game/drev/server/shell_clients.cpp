// The server shell's clients: joining and leaving, entering the world, the game messages
// of the client shell, client commands and the multiplayer handshake.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <strings.h>

#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/shared/level_tweaks.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/cinematic_camera.h"
#include "drev/server/objects/cinematic_trigger.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/objects/world_properties.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// A text field of a client message, cut to 100 bytes.
std::string ReadText(IKRServer* s, IKRMessage* msg) {
  // The text is copied out before the engine's string is freed, so the result stays valid on its
  // own. A missing string gives empty text.
  HSTRING h = s->ReadMsgString(msg);
  std::string text = h ? s->GetStringData(h) : "";
  if (h) s->FreeString(h);
  if (text.size() > 100) text.resize(100);
  return text;
}

void WriteText(IKRServer* s, IKRMessage* msg, const char* text) {
  // Null is sent as empty text, so the field is present in the message either way and later fields
  // keep their place.
  HSTRING h = s->CreateString(text ? text : "");
  s->WriteMsgString(msg, h);
  if (h) s->FreeString(h);
}

}  // namespace

// The client's user data holds the player's object, put there by BindPlayerToClient and cleared by
// OnClientExitWorld. Before the first and after the second this gives null, so callers must test
// the result.
IServerPlayer* CGameServerShell::PlayerOf(ClientRecord* client) const {
  if (!client) return nullptr;
  auto* object = static_cast<BaseClass*>(server_->GetClientUserData(client));
  return object ? AsPlayer(object) : nullptr;
}

int32_t CGameServerShell::ClientId(ClientRecord* client) const {
  return client ? static_cast<int32_t>(server_->GetClientID(client)) : -1;
}

// Asked with null it finds the first free slot, which is how OnClientEnterWorld places a newcomer.
// -1 means not listed, or no slot free.
int CGameServerShell::ClientIndex(ClientRecord* client) const {
  for (int i = 0; i < kMaxClients; ++i) {
    if (clients_[i] == client) return i;
  }
  return -1;
}

// A nonzero "DebugMessages" variable opens the debug messages to any client. Otherwise only the
// first client record in game type 0 may use them.
bool CGameServerShell::DebugMessagesAllowed(ClientRecord* client) const {
  if (ServerVarFloat("DebugMessages", 0.0f) != 0.0f) return true;
  return gameInfo_.gameType == 0 && client && client == server_->GetNextClientRecord(nullptr);
}

void CGameServerShell::OnAddClient(ClientRecord* client) {
  server_->PrintToConsole("OnAddClient");
  SendHostReport(0, std::to_string(ClientId(client)) + "\n");
}

void CGameServerShell::OnRemoveClient(ClientRecord* client) {
  // The player may outlive its client, so its pointer is dropped here; SendPlayerInfo then skips
  // the player.
  if (IServerPlayer* p = PlayerOf(client)) p->client = nullptr;
  SendHostReport(1, std::to_string(ClientId(client)) + "\n");
}

// Finds or creates the player for an entering client. It looks for a player restored with a client
// record, settles the team, creates a new object if none was restored, lists the client, and in
// the other game types sends the opening messages. The result is null when no player could be
// made.
BaseClass* CGameServerShell::OnClientEnterWorld(ClientRecord* client, void* data, uint32_t length) {
  if (!client) return nullptr;
  server_->PrintToConsole("OnClientEnterWorld");
  SendTimeOfDay(client);

  char clientName[100] = {};
  server_->GetClientName(client, clientName, sizeof clientName);
  IServerPlayer* player = nullptr;
  for (ClientRecord* r = server_->GetNextClientRecord(nullptr); r; r = server_->GetNextClientRecord(r)) {
    char recordName[100] = {};
    server_->GetClientRecordName(r, recordName, sizeof recordName);
    // A record fits when it is the local client's or when both names are set and equal apart from
    // case. Two empty names do not count as a match.
    const bool match = (server_->IsLocalClientRecord(r) & 1) ||
                       (recordName[0] && clientName[0] && drev::compat::CompareNoCase(recordName, clientName) == 0);
    if (!match) continue;
    player = PlayerOfHandle(server_->GetClientRecordObject(r));
    if (player) {
      drev::compat::GameLog(0, "[server] restored player found for the entering client");
      BindPlayerToClient(player, client);
    }
    // The first fitting record ends the search even if it led to no player; a new one is then
    // created below.
    break;
  }

  char name[16] = {};
  int32_t teamId = 0;
  // The entry data is 20 bytes: the name in the first 15 used bytes and the team id at offset 16.
  // The zeroed sixteenth byte of the buffer ends a name that fills the field. With any other
  // length the name stays empty and the team is 0.
  if (length == 20 && data) {
    std::memcpy(name, data, 15);
    std::memcpy(&teamId, static_cast<const uint8_t*>(data) + 16, 4);
  }

  if (gameInfo_.gameType == 1) {
    // Team 0 asks the server to choose: the smallest team, or team 1 or 2 at random when there is
    // none to give.
    if (teamId == 0) {
      Team* smallest = teams_.GetSmallestTeam(true);
      teamId = smallest ? smallest->id : (GetRandom(0, 1) == 1 ? 2 : 1);
    }
    const int32_t known = teams_.GetTeamOfClient(ClientId(client));
    // A team already recorded for this client id overrides the requested one, as long as that team
    // still exists.
    if (known >= 0 && teams_.FindTeam(known)) teamId = known;
    teams_.AddMember(teamId, ClientId(client), 0);
  }

  if (player) {
    player->UpdateTeam();
  } else if (const ServerClassRecord* cls = server_->GetClass("CPlayerObj")) {
    ObjectCreateStruct ocs;
    ocs.objectType = 0;
    ocs.flags = 1;
    ocs.scale = KRVector{1, 1, 1};
    // Without a start point the position keeps its default from the create structure.
    if (BaseClass* start = FindStartPoint(nullptr)) server_->GetObjectPos(start->GetHandle(), &ocs.pos);
    player = AsPlayer(server_->CreateObject(cls, &ocs));
    // Must come before SendObjectives below, which finds the player through the user data set
    // here.
    if (player) BindPlayerToClient(player, client);
  }

  server_->SetClientInfoFlags(client, 32);
  // A client already listed is not listed twice. When no slot is free it stays unlisted, and
  // HandleHandshake then kicks it for lack of an index.
  if (ClientIndex(client) < 0) {
    const int free = ClientIndex(nullptr);
    if (free >= 0) clients_[free] = client;
  }
  clientListChanged_ = 1;

  if (gameInfo_.gameType != 0 && player) {
    SendObjectives(client);
    SendServerOptions(client);
    IKRMessage* msg = server_->StartMessage(client, MID_CLIENT_ENTRY);
    WriteText(server_, msg, name);
    server_->WriteMsgFloat(msg, static_cast<float>(ClientId(client)));
    server_->WriteMsgU8(msg, static_cast<uint8_t>(player->teamId));
    // The team scores are looked up only when the player has a team; otherwise both go out as 0.
    const Team* t1 = player->teamId ? teams_.FindTeam(1) : nullptr;
    const Team* t2 = player->teamId ? teams_.FindTeam(2) : nullptr;
    server_->WriteMsgFloat(msg, t1 ? static_cast<float>(t1->score) : 0.0f);
    server_->WriteMsgFloat(msg, t2 ? static_cast<float>(t2->score) : 0.0f);
    server_->EndMessage(msg);
    player->SetNetName(name);
  }
  return player ? player->PlayerObject() : nullptr;
}

// Links player and client both ways, then takes one of three paths. Game type 0 respawns the
// player at once and needs no handshake. Other types open the handshake with step 0 on the first
// call, and HandleHandshake calls this again at the end, when the level properties are sent
// instead.
void CGameServerShell::BindPlayerToClient(IServerPlayer* player, ClientRecord* client) {
  if (!player || !client) return;
  player->client = client;
  server_->SetClientUserData(client, player->PlayerObject());
  drev::compat::GameLog(0, "[server] player bound to client %u", static_cast<unsigned>(ClientId(client)));
  if (gameInfo_.gameType == 0) {
    player->Respawn(restoreFlags_);
    server_->EndMessage(server_->StartMessage(client, MID_PLAYER_BOUND));
    // Set although no handshake took place.
    player->handshakeComplete = true;
    return;
  }
  player->ClearSolidFlags();
  IKRMessage* msg;
  if (player->handshakeComplete) {
    msg = server_->StartMessage(client, MID_LEVEL_PROPERTIES);
    LevelPropertiesBody body;
    // With no world properties the message still goes out, with the default body.
    if (const WorldProperties* properties = WorldProperties::Instance()) {
      body.missionName = properties->MissionName();
      body.missionBriefing = properties->MissionBriefing();
    }
    WriteLevelProperties(msg, body);
  } else {
    msg = server_->StartMessage(client, MID_HANDSHAKE);
    server_->WriteMsgU8(msg, 0);
    server_->WriteMsgU16(msg, kProtocolVersion);
  }
  server_->EndMessage(msg);
}

// Other clients are told and the team is left before the player object is removed. The user data
// is cleared last, because PlayerOf needs it to find the player.
void CGameServerShell::OnClientExitWorld(ClientRecord* client) {
  if (gameInfo_.gameType != 0) {
    IKRMessage* msg = server_->StartMessage(nullptr, MID_PLAYER_REMOVED);
    server_->WriteMsgFloat(msg, static_cast<float>(ClientId(client)));
    server_->EndMessage(msg);
    teams_.RemoveMember(ClientId(client));
  }
  // Clears each slot that holds the client, not just the first.
  for (ClientRecord*& c : clients_) {
    if (c == client) c = nullptr;
  }
  clientListChanged_ = 1;
  if (IServerPlayer* p = PlayerOf(client)) {
    p->RemovePlayer();
    server_->SetClientUserData(client, nullptr);
  }
}

void CGameServerShell::OnClientCommand(ClientRecord* client, uint32_t request) {
  IServerPlayer* p = PlayerOf(client);
  if (request == 12 && p) p->ToggleClientFlag();
}

void CGameServerShell::ReplyFailure(ClientRecord* client, uint8_t code) {
  IKRMessage* msg = server_->StartMessage(client, MID_SERVER_FAILURE);
  server_->WriteMsgU8(msg, code);
  server_->EndMessage(msg);
}

// Describes one player to one client, or with a null recipient in a single message that is not
// tied to a client. A player without a client is skipped, because the id sent is that client's.
void CGameServerShell::SendPlayerInfo(ClientRecord* recipient, IServerPlayer* player, bool newPlayer) {
  if (!player || !player->client) return;
  IKRMessage* msg = server_->StartMessage(recipient, MID_PLAYER_ADDED);
  WriteText(server_, msg, player->netName);
  server_->WriteMsgFloat(msg, static_cast<float>(ClientId(player->client)));
  server_->WriteMsgObject(msg, player->PlayerObject()->GetHandle());
  server_->WriteMsgFloat(msg, static_cast<float>(player->frags));
  server_->WriteMsgU8(msg, static_cast<uint8_t>(player->teamId));
  // 255 stands for no spawn limit. With a limit of 3, a player with respawnCount 1 is sent 3 - 1 +
  // 1 = 3.
  int lives = 255;
  if (ServerVarFloat("NetUseSpawnLimit", 0.0f) > 0.0f) {
    lives = static_cast<int>(ServerVarFloat("NetSpawnLimit", 0.0f)) - player->respawnCount + 1;
  }
  server_->WriteMsgU8(msg, static_cast<uint8_t>(lives));
  server_->WriteMsgU8(msg, newPlayer ? 1 : 0);
  server_->EndMessage(msg);
}

void CGameServerShell::SendObjectives(ClientRecord* client) {
  IServerPlayer* player = PlayerOf(client);
  IKRMessage* msg = server_->StartMessage(client, MID_OBJECTIVES);
  server_->WriteMsgU8(msg, gameInfo_.gameType);
  if (gameInfo_.gameType != 0) {
    char host[64] = {};
    uint16_t port = 0;
    server_->GetHostAddress(host, sizeof host, &port);
    WriteText(server_, msg, host);
    server_->WriteMsgU32(msg, port);
  }
  // Only teams 1 and 2 have lists of their own; any other value leaves just the shared list.
  const int team = player && player->teamId > 0 && player->teamId < 3 ? player->teamId : 0;
  // Index 0 of both arrays is the shared list and indexes 1 and 2 belong to the teams. Open
  // objectives are written first, then completed ones. Two shared entries and one of the team's
  // give a count byte of 3 followed by three ids, the shared ones first.
  for (ObjectiveList* lists : {objectives_, completed_}) {
    const ObjectiveList& a = lists[0];
    const ObjectiveList* b = team ? &lists[team] : nullptr;
    server_->WriteMsgU8(msg, static_cast<uint8_t>(a.count + (b ? b->count : 0)));
    for (uint32_t i = 0; i < a.count; ++i) server_->WriteMsgU32(msg, a.ids[i]);
    for (uint32_t i = 0; b && i < b->count; ++i) server_->WriteMsgU32(msg, b->ids[i]);
  }
  server_->WriteMsgU8(msg, ServerVarFloat("NetFragScore", 0.0f) > 0.0f ? 1 : 0);
  server_->EndMessage(msg);
}

void CGameServerShell::SendServerOptions(ClientRecord* client) {
  if (gameInfo_.gameType == 0) return;
  IKRMessage* msg = server_->StartMessage(client, MID_MISSION_LIST);
  char name[26] = {};
  std::memcpy(name, gameInfo_.serverName, sizeof gameInfo_.serverName);
  WriteText(server_, msg, name);
  // Only values are written, without an index or a count, so their order is what identifies them:
  // the receiver has to apply the same game type filter and the same limit of 20.
  for (int i = 0; i < serverOptions_.GetNumOptions() && i < 20; ++i) {
    const ServerOptionRecord* o = serverOptions_.GetOption(i);
    if (o && (o->eGameType == gameInfo_.gameType || o->eGameType == 0)) server_->WriteMsgFloat(msg, o->GetValue());
  }
  server_->EndMessage(msg);
}

void CGameServerShell::KillAllAIs() {
  for (ObjectHandle h = server_->GetNextObject(0); h;) {
    // The next handle is taken before the damage is sent, so the walk does not depend on this
    // object still being there afterwards.
    const ObjectHandle next = server_->GetNextObject(h);
    if (IsAI(h)) {
      DamageRecord r;
      r.damageType = 7;
      // The AI is named as its own damager, so no other object is given as the cause.
      r.damager = h;
      r.amount = 100000.0f;
      r.Send(server_->HandleToObject(h), h, 0);
    }
    h = next;
  }
}

// Runs the server's half of the handshake, in which the steps alternate. The server sends 0 with
// its version, the client answers 0 with its own, the server sends 1 with the challenge, the
// client answers 2 with three values, and the server closes with 3. Any other step from the client
// gets it kicked, as does a failed check.
void CGameServerShell::HandleHandshake(ClientRecord* client, IKRMessage* msg) {
  IServerPlayer* player = PlayerOf(client);
  if (ClientIndex(client) < 0 || !player) {
    server_->PrintToConsole("Handshake failed for an unknown client!");
    drev::compat::GameLog(1, "[server] client kicked (reason 1)");
    server_->KickClient(client);
    return;
  }
  // The format's first %s takes the player's name; further arguments follow it. It kicks the
  // client but does not end the handler, so callers return after it.
  auto fail = [&](int reason, const char* format, auto... args) {
    server_->PrintToConsole("Handshake failed for '%s'!", player->netName);
    server_->PrintToConsole(format, player->netName, args...);
    drev::compat::GameLog(1, "[server] client '%s' kicked (reason %d)", player->netName, reason);
    server_->KickClient(client);
  };
  const uint8_t step = server_->ReadMsgU8(msg);
  if (step == 0) {
    const uint16_t version = server_->ReadMsgU16(msg);
    if (version != kProtocolVersion) {
      fail(1, "  '%s' was booted due to an invalid version number (%d not %d)", version, kProtocolVersion);
      return;
    }
    server_->ReadMsgU32(msg);
    IKRMessage* reply = server_->StartMessage(client, MID_HANDSHAKE);
    server_->WriteMsgU8(reply, 1);
    server_->WriteMsgU32(reply, kChallenge);
    server_->EndMessage(reply);
  } else if (step == 2) {
    // The three values must be read in the order they were written: challenge answer, weapon file
    // checksum, client shell checksum. Each is compared after an XOR with kHandshakeMask, and the
    // first mismatch ends the handshake.
    if (server_->ReadMsgU32(msg) != (kChallenge ^ kHandshakeMask)) {
      fail(1, "  '%s' was booted due to an invalid password");
      return;
    }
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    // With no weapon manager the sum is 0, so the expected value is the mask itself.
    const uint32_t weaponSum = weapons ? weapons->GetFileChecksum() : 0;
    if (server_->ReadMsgU32(msg) != (weaponSum ^ kHandshakeMask)) {
      fail(2, "  '%s' was booted due to an invalid weapon file");
      return;
    }
    if (server_->ReadMsgU32(msg) != (ComputeFileCRC32("cshell.dll") ^ kHandshakeMask)) {
      fail(3, "  '%s' was booted due to an invalid client shell");
      return;
    }
    IKRMessage* reply = server_->StartMessage(client, MID_HANDSHAKE);
    server_->WriteMsgU8(reply, 3);
    server_->EndMessage(reply);
    // Set before binding again. Otherwise BindPlayerToClient would send step 0 and the handshake
    // would start over.
    player->handshakeComplete = true;
    BindPlayerToClient(player, client);
  } else {
    fail(1, "  '%s' was booted due to an invalid handshake message (%d)", step);
  }
}

// OnMessage has already checked that the sender may use this kind of chat; here the text is read
// once and a separate message is built for each send, under the id it came in with.
void CGameServerShell::HandleChat(ClientRecord* client, IServerPlayer* player, uint8_t id, IKRMessage* msg) {
  const std::string text = ReadText(server_, msg);
  if (!text.empty() && !(server_->GetClientInfoFlags(client) & 1)) server_->PrintToConsole("%s", text.c_str());
  auto send = [&](ClientRecord* to) {
    IKRMessage* out = server_->StartMessage(to, id);
    WriteText(server_, out, text.c_str());
    server_->EndMessage2(out, 1);
  };
  // General chat is one message with a null client, so the list below is not walked.
  if (id == MID_CHAT) {
    send(nullptr);
    return;
  }
  std::set<ClientRecord*> seen;
  for (ClientRecord* c : clients_) {
    // The set guards against sending a client two copies should it stand in two slots.
    if (!c || !seen.insert(c).second) continue;
    IServerPlayer* other = PlayerOf(c);
    if (!other) continue;
    if (id == MID_TEAM_CHAT && player && other->teamId == player->teamId) send(c);
    // Observers are players in state 4, the state a respawn request leads to once the spawn limit
    // is used up.
    if (id == MID_OBSERVER_CHAT && other->state == 4) send(c);
  }
}

// The player must not be null; OnMessage tests that, the game type and the permission before
// calling.
void CGameServerShell::HandleDebugRequest(ClientRecord*, IServerPlayer* p, uint8_t request, uint8_t argument) {
  switch (request) {
    case 0: p->ToggleGodMode(); break;
    case 1: p->FillAmmo(); break;
    case 2: p->FillArmor(); break;
    case 3: p->FillHealth(); break;
    case 4: p->SetSpectatorMode(argument); break;
    case 5: p->Respawn(2); break;
    case 8: p->GiveAllWeapons(); break;
    case 16:
      SetInfiniteAmmo(!InfiniteAmmoOn());
      // Read back after the switch, so the shell's copy follows the actual setting. Weapons are
      // given only when it was turned on.
      infiniteAmmo_ = InfiniteAmmoOn();
      if (infiniteAmmo_) p->GiveAllWeapons();
      break;
    case 17: KillAllAIs(); break;
    case 21: server_->RunConsoleString("spawnobject PlayerVehicle (VehicleType Motorcycle)"); break;
    case 22: server_->RunConsoleString("spawnobject PlayerVehicle (VehicleType Snowmobile)"); break;
    case 23: p->GiveAllMods(); break;
    case 24: p->GiveAllGear(); break;
    default: break;
  }
}

// Sends a typed trigger, or for a message starting with "LIST" in any case prints the objects of a
// class. Both strings are freed only at the end, because the text pointers taken here are used
// until then.
void CGameServerShell::HandleDebugTrigger(IServerPlayer* player, IKRMessage* msg) {
  HSTRING target = server_->ReadMsgString(msg);
  HSTRING message = server_->ReadMsgString(msg);
  const char* targetText = target ? server_->GetStringData(target) : nullptr;
  const char* messageText = message ? server_->GetStringData(message) : nullptr;
  if (!messageText || strncasecmp(messageText, "LIST", 4) != 0) {
    const int sent = SendTriggerMsgToNamedObjectsFromHStrings(player->PlayerObject(), target, message);
    server_->PrintToConsole(sent ? "Sent '%s' Msg '%s'" : "Failed to Send '%s' Msg '%s'!",
                            targetText ? targetText : "Invalid Object!", messageText ? messageText : "Empty Message!!!");
  } else if (CommonServices* services = server_->GetCommonServices()) {
    auto parse = std::make_unique<CommandParseRecord>(messageText);
    // The class name is the second word, so "LIST" alone lists nothing.
    if (services->Parse(parse.get()) == KR_OK && parse->argc >= 2) {
      const std::string cls = parse->argv[1];
      server_->PrintToConsole("Listing objects of type '%s'", cls.c_str());
      const ServerClassRecord* record = server_->GetClass(cls.c_str());
      bool any = false;
      // An unknown class gives a null record, which skips the loop and leads to the "No objects"
      // line.
      for (ObjectHandle h = server_->GetNextObject(0); record && h; h = server_->GetNextObject(h)) {
        if (!server_->IsKindOf(server_->GetObjectClass(h), record)) continue;
        server_->PrintToConsole("%s (active)", server_->GetObjectName(h));
        any = true;
      }
      if (!any) server_->PrintToConsole("No objects of type '%s' exist (NOTE: object type IS case-sensitive)", cls.c_str());
    }
  }
  if (target) server_->FreeString(target);
  if (message) server_->FreeString(message);
}

void CGameServerShell::SkipCinematic() {
  // With no active cinematic camera the walk over the objects is saved.
  if (g_nActiveCinematicCameras == 0) return;
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) {
    auto* cinematic = dynamic_cast<CinematicTrigger*>(server_->HandleToObject(h));
    // Only triggers that own a camera get the text, so other cinematics on the level are left
    // alone.
    if (!cinematic || !cinematic->OwnsCamera()) continue;
    if (trace) {
      std::fprintf(stderr, "[f450-skip t=%.2f] SKIP -> '%s'\n", drev::compat::GetGameTime(), server_->GetObjectName(h));
    }
    SendTriggerMsgToObject(nullptr, h, "SKIP");
  }
}

void CGameServerShell::HandleTeamChange(ClientRecord* client, IServerPlayer* player, uint8_t teamId) {
  if (gameInfo_.gameType != 1) return;
  // Team 0 asks for the smallest team. An unknown team, or the one the player is already in, ends
  // the request without a reply.
  Team* team = teamId == 0 ? teams_.GetSmallestTeam(true) : teams_.FindTeam(teamId);
  if (!team || team->id == player->teamId) return;
  if (teams_.MoveMember(ClientId(client), team, true)) {
    player->teamId = team->id;
    // For a player past the handshake, binding again sends the level properties.
    BindPlayerToClient(player, client);
  }
  // These go out whether or not the move succeeded, so the client is told the team that now
  // applies.
  SendObjectives(client);
  SendPlayerInfo(nullptr, player, false);
}

// Sends each client message to its handler. The player is null when none is bound to the client,
// so cases that need one test it first. Fields come off the message in the order they were
// written, and a handler called with msg reads on from where this left off.
void CGameServerShell::OnMessage(ClientRecord* client, uint8_t id, IKRMessage* msg) {
  IServerPlayer* p = PlayerOf(client);
  switch (id) {
    case MID_DECISION_CLOSED: CDialogueWindow::Instance().Finish(0, 0); break;
    case MID_DECISION_STOP_SOUND: CDialogueWindow::Instance().StopSound(); break;
    case MID_DECISION_CHOSEN: {
      // Read into locals because C++ does not fix the order in which call arguments are evaluated,
      // and the choice byte comes before the string id.
      const uint8_t choice = server_->ReadMsgU8(msg);
      const uint32_t stringId = server_->ReadMsgU32(msg);
      CDialogueWindow::Instance().Finish(choice, stringId);
      break;
    }
    case MID_PLAYER_UPDATE:
      // The movement part is read only when the update reports success, since it follows in the
      // same message.
      if (p && p->HandleClientUpdate(msg)) p->HandleClientMovement(msg);
      break;
    case MID_PLAYER_IDLE:
      break;
    case MID_EXIT_LEVEL:
      HandleExitRequest(client);
      break;
    case MID_CHAT:
    case MID_TEAM_CHAT:
    case MID_OBSERVER_CHAT:
      // Team chat needs a player with a team and observer chat one in state 4; general chat is
      // open even without a player.
      if (id == MID_CHAT || (id == MID_TEAM_CHAT && p && p->teamId) || (id == MID_OBSERVER_CHAT && p && p->state == 4)) HandleChat(client, p, id, msg);
      break;
    case MID_DEBUG_REQUEST: {
      const uint8_t request = server_->ReadMsgU8(msg);
      const uint8_t argument = server_->ReadMsgU8(msg);
      // Stricter than the debug trigger and command below: these also need game type 0, whatever
      // "DebugMessages" says.
      if (p && gameInfo_.gameType == 0 && DebugMessagesAllowed(client)) HandleDebugRequest(client, p, request, argument);
      break;
    }
    case MID_PLAYER_CLIENT_FLAG:
      if (p) p->clientFlag = server_->ReadMsgU8(msg);
      break;
    case MID_RESPAWN_REQUEST:
      // Only a player in state 2 may ask, so a repeated request in another state is ignored.
      if (!p || p->state != 2) break;
      // The increment stands last, so respawns are counted only in game type 1 with the limit on.
      // From 0 with a limit of 3, requests one to three respawn, and the fourth makes it 4 > 3 and
      // leads to state 4.
      if (gameInfo_.gameType == 1 && ServerVarFloat("NetUseSpawnLimit", 0.0f) > 0.0f &&
          ++p->respawnCount > static_cast<int>(ServerVarFloat("NetSpawnLimit", 0.0f))) {
        p->ChangeState(4);
      } else {
        p->Respawn(2);
      }
      break;
    case MID_PLAYER_IDENTITY:
    case MID_PLAYER_IDENTITY_UPDATE:
      if (p && p->HandleClientInfo(msg)) {
        // The new identity is announced first; the loop then tells this client about the others.
        // It leaves the client itself out, as the announcement covers it.
        SendPlayerInfo(nullptr, p, id == MID_PLAYER_IDENTITY);
        std::set<ClientRecord*> seen;
        for (ClientRecord* c : clients_) {
          if (c && c != client && seen.insert(c).second) SendPlayerInfo(client, PlayerOf(c), false);
        }
        // Only the first identity brings the player into play; an update leaves it where it is.
        if (id == MID_PLAYER_IDENTITY) p->Respawn(2);
      }
      break;
    case MID_PLAYER_ACTIVATE:
      if (p) p->HandleActivateMessage(msg);
      else drev::compat::GameLog(0, "[activate] dropped: no player bound to client");
      break;
    case MID_PLAYER_ACTION:
      if (p) p->HandleClientStateMessage(msg);
      break;
    case MID_TEAM_CHANGE: {
      const uint8_t team = server_->ReadMsgU8(msg);
      if (p) HandleTeamChange(client, p, team);
      break;
    }
    case MID_PLAYER_STATUS_FLAG:
      if (p) p->SetStatusFlag(server_->ReadMsgU8(msg));
      break;
    case MID_MISSION_LIST:
      if (gameInfo_.gameType != 0) SendServerOptions(client);
      break;
    case MID_WEAPON_CHANGE:
      if (p) p->DoWeaponChange(server_->ReadMsgU8(msg));
      break;
    case MID_WEAPON_SOUND:
      if (p) p->HandleWeaponSoundMessage(msg);
      break;
    case MID_WEAPON_FIRE:
      if (p) p->HandleWeaponFire(msg);
      break;
    case MID_AUDIO_TAUNT: {
      const uint32_t taunt = server_->ReadMsgU32(msg);
      // The taunt is passed on under the player's own object, and dropped unless "NetAudioTaunts"
      // is above 0.
      if (p && ServerVarFloat("NetAudioTaunts", 0.0f) > 0.0f) {
        IKRMessage* out = server_->StartMessage(nullptr, MID_EFFECT_MESSAGE);
        server_->WriteMsgU8(out, SFX_CHARACTER);
        server_->WriteMsgObject(out, p->PlayerObject()->GetHandle());
        server_->WriteMsgU8(out, CFX_TAUNT);
        server_->WriteMsgU32(out, taunt);
        server_->EndMessage2(out, 2);
      }
      break;
    }
    case MID_PLAYER_INFO_REQUEST: {
      std::set<ClientRecord*> seen;
      for (ClientRecord* c : clients_) {
        // Unlike the identity case, the list sent here includes the asking client.
        if (c && seen.insert(c).second) SendPlayerInfo(client, PlayerOf(c), false);
      }
      break;
    }
    case MID_SKIP_CINEMATIC:
      SkipCinematic();
      break;
    case MID_SERVER_FLAG_SET:
      // Only the lowest bit changes; the other server flags are read back and kept.
      server_->SetServerFlags(0, server_->GetServerFlags(0) | 1u);
      break;
    case MID_SERVER_FLAG_CLEAR:
      server_->SetServerFlags(0, server_->GetServerFlags(0) & ~1u);
      break;
    case MID_LOAD_GAME:
      drev::compat::GameLog(0, "[f449-loadgame] server received MID_LOAD_GAME");
      HandleLoadRequest(client, msg);
      break;
    case MID_SAVE_GAME:
      HandleSaveRequest(client, msg);
      break;
    case MID_MISSION_DATA:
      // Must run before the byte below is read, which follows the mission data in the message.
      missionData_.ReadFromMessage(server_, msg);
      // The loadout is applied at once only if the byte is set and a player is bound. In either
      // other case it is marked as pending.
      if (server_->ReadMsgU8(msg) && p) p->ApplyLoadout();
      else missionLoadoutPending_ = 1;
      break;
    case MID_CLIENT_IN_WORLD:
      if (gameInfo_.gameType == 0 && p) {
        p->RunExitTriggers();
        music_.EnableEvents();
      }
      break;
    case MID_SUICIDE:
      if (p) {
        DamageRecord r;
        r.direction = KRVector{0, 1, 0};
        r.damageType = 7;
        r.damager = p->PlayerObject()->GetHandle();
        r.amount = 100000.0f;
        // The player is its own damager, with the same damage type and amount that KillAllAIs
        // uses.
        r.Send(p->PlayerObject(), r.damager, 0);
      }
      break;
    case MID_DEBUG_TRIGGER:
      if (!DebugMessagesAllowed(client)) {
        drev::compat::GameLog(1, "[server] debug trigger from a remote client refused");
      } else if (p) {
        HandleDebugTrigger(p, msg);
      }
      break;
    case MID_DEBUG_COMMAND: {
      // Read before the permission test and freed after it, so a refused command releases its
      // string too.
      HSTRING command = server_->ReadMsgString(msg);
      const char* text = command ? server_->GetStringData(command) : nullptr;
      if (!DebugMessagesAllowed(client)) {
        drev::compat::GameLog(1, "[server] command text from a remote client refused");
      } else if (text && commands_.ProcessCmd(text, -1)) {
        server_->PrintToConsole("Sent Command '%s'", text);
      }
      if (command) server_->FreeString(command);
      break;
    }
    case MID_DIFFICULTY:
      difficulty_ = server_->ReadMsgU8(msg);
      server_->PrintToConsole("Difficulty:%d", difficulty_);
      break;
    case MID_FADE_BODIES:
      fadeBodies_ = server_->ReadMsgU8(msg);
      server_->PrintToConsole("FadeBodies:%d", fadeBodies_);
      // Turning the setting on gives bodies already in the level an early update, 0.01 from now;
      // turning it off leaves them alone.
      if (fadeBodies_) {
        for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) {
          if (IsBody(h)) server_->SetNextUpdate(h, 0.01f);
        }
      }
      break;
    case MID_HANDSHAKE:
      HandleHandshake(client, msg);
      break;
    default:
      drev::compat::GameLog(1, "[server] game message %d from the client is not handled", id);
      break;
  }
}
