; Nothing but the start and the end of a game: what every run above pays
; besides its program.
.code o_main_create
    call.i game_end, 0
    popz.v
