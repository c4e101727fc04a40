; Asks every kind of question: the modal ones print their answers at once;
; the asynchronous ones print each event 63 map as JSON, and the third ends
; the game.
.instance answers
.code o_main_create
    push.s "Hello#World"
    conv.s.v
    call.i show_message, 1
    popz.v
    push.s "Continue?"
    conv.s.v
    call.i show_question, 1
    call.i show_debug_message, 1
    popz.v
    push.s "x#y"
    conv.s.v
    push.s "Name#?"
    conv.s.v
    call.i get_string, 2
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.s "Count?"
    conv.s.v
    call.i get_integer, 2
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v self.answers
    push.s "Reset all tracker data?"
    conv.s.v
    call.i show_question_async, 1
    call.i show_debug_message, 1
    popz.v
    push.s "Back up?"
    conv.s.v
    call.i show_question_async, 1
    call.i show_debug_message, 1
    popz.v
    push.s "hunter2"
    conv.s.v
    push.s "bob"
    conv.s.v
    call.i get_login_async, 2
    call.i show_debug_message, 1
    popz.v
    push.s "created"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_async
    push.v self.async_load
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.answers
    push.e 1
    add.i.v
    pop.v.v self.answers
    push.v self.answers
    push.e 3
    set.i.v eq
    bf done
    call.i game_end, 0
    popz.v
done:
