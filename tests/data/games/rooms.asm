; Event code of rooms.json: each handler reports its event and instance.
.code ev_create
    push.s "create"
    conv.s.v
    call.i trace, 1
    popz.v

.code ev_game_start
    push.s "game start"
    conv.s.v
    call.i trace, 1
    popz.v

.code ev_game_end
    push.s "game end"
    conv.s.v
    call.i trace, 1
    popz.v

.code ev_room_start
    push.s "room start"
    conv.s.v
    call.i trace, 1
    popz.v

.code ev_room_end
    push.s "room end"
    conv.s.v
    call.i trace, 1
    popz.v
