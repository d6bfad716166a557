#pragma once

#include <cstdint>

namespace vv {

// The public message ids: the ones scripts can name, and the timer message.
enum MessageId : int32_t {
  EVENT_RACE_ABOUT_TO_BEGIN = 1001,
  EVENT_RACE_BEGIN = 1002,
  EVENT_MENU_BEGIN = 1004,
  EVENT_MENU_LOADED = 1005,
  EVENT_QUIT = 1006,
  EVENT_GAMEFLOW_RESET_TIMER_AFTER_ATTRACT = 1016,
  EVENT_MENU_ENTERMENU = 3001,
  EVENT_MENU_MENUENTERED = 3002,
  EVENT_MENU_MENUCONTEXT_DESTROYED = 3003,
  EVENT_MENU_ATTRACT_END = 3004,
  EVENT_MENU_TRIGGER = 3037,
  EVENT_MENU_TRIGGER_REF = 3038,
  EVENT_MENU_MONEY_UPDATED = 3039,
  EVENT_MENU_CONFIRMATIONDIALOG_EXIT = 3040,
  EVENT_MENU_BACKGROUND_FADEOFF = 3041,
  EVENT_MENU_BACKGROUND_LOADED = 3042,
  EVENT_MENU_MENUCAR_LOADED = 3043,
  EVENT_MUSIC_PLAY_TITLE = 4002,
  EVENT_MUSIC_PLAY_INGAME = 4003,
  EVENT_MUSIC_STOP = 4006,
  EVENT_MUSIC_PAUSE = 4007,
  EVENT_MUSIC_UNPAUSE = 4008,
  EVENT_MUSIC_TITLECHANGED = 4009,
  EVENT_MUSIC_SHOWARTIST = 4011,
  EVENT_TOGGLE_FPS = 5002,
  EVENT_SCREENSHOT = 5003,
  EVENT_SCREENSHOT_DONE = 5004,
  EVENT_TIMER = 5005,
  EVENT_FIND_SESSIONS_COMPLETED = 7001,
  EVENT_SESSION_UPDATED = 7002,
  EVENT_NETWORK_REQUEST_PLAYERUPDATE = 7003,
  EVENT_NETWORK_CREATE_SESSION_RESULT = 7004,
  EVENT_NETWORK_JOIN_RESULT = 7005,
  EVENT_NETWORK_BECAME_HOST = 7006,
  EVENT_NETWORK_HOST_MIGRATION_END = 7007,
  EVENT_GAMESPY_ERROR = 7008,
  EVENT_GAMESPY_NICKS_RECEIVED = 7009,
  EVENT_GAMESPY_EMAIL_CHECKED = 7010,
  EVENT_GAMESPY_CONNECTED = 7011,
  EVENT_GAMESPY_PROFILE_CREATED = 7012,
  EVENT_GAMESPY_USER_CREATED = 7013,
  EVENT_GAMESPY_UNIQUENICK_REGISTERED = 7014,
  EVENT_FRIEND_REQUEST_COMPLETE = 7015,
  EVENT_NETWORK_PLAYER_DISCONNECTED = 7016,
  EVENT_NETWORK_PLAYER_JOINED = 7017,
  // A session player's Status became STATUS_INGAME_READY: argument its
  // peer id, data the player.
  EVENT_NETWORK_PLAYER_READY = 7018,
  EVENT_NETWORK_UNREADY_ACCEPTED = 7019,
  // A peer left the network race: argument its peer id, player word the
  // race time of its turn.
  EVENT_NETWORK_PEER_DEPARTED = 7020,
  EVENT_EDITOR_UPDATECARSETTINGS = 8003,
  EVENT_SAVEFLOW_SAVEPLAYERPROFILE = 9001,
  EVENT_SAVEFLOW_LOADPLAYERPROFILE = 9002,
  EVENT_SAVEFLOW_DEVICECHANGED = 9003,
  EVENT_SAVEFLOW_DEVICEREMOVED = 9004,
  EVENT_SAVEFLOW_SAVEINFO_UPDATED = 9005,
  EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END = 9006,
  EVENT_SAVEFLOW_LOADPLAYERPROFILE_END = 9007,
};

// The race flow's message ids, one name each. Each is declared once, in
// the lowest layer that posts or handles it: here the ones core handles,
// car/CarMessages.h the car's, game/GameMessages.h the rest; every other
// file includes the table it needs. All share this namespace, so one name
// declared twice does not compile, and the layers check fails on a
// declaration of a table's name anywhere else, on one id under two names,
// on a constant elsewhere that takes a table's id, and on a message posted
// by its number.
namespace msg {
enum : int32_t {
  kRaceStart = 2001,          // argument 0: a (re)start
  kReplayStart = 2002,
  kAnimationFinished = 3044,  // a window's animation ended
};
}  // namespace msg

// Category masks.
enum MessageCategory : uint32_t {
  EVENTTYPE_GAMEFLOW = 1,
  EVENTTYPE_RACE = 2,
  EVENTTYPE_MENU = 4,
  EVENTTYPE_MISC = 8,
  EVENTTYPE_SOUND = 16,
  EVENTTYPE_RACE_EVENTS = 32,
  EVENTTYPE_NETWORK = 64,
  EVENTTYPE_EDITOR = 128,
  EVENTTYPE_SAVEFLOW = 256,
  EVENTTYPE_OTHER = 512,
};

}  // namespace vv
