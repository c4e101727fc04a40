; With the object runtime on, a game's arrays have the Array routines:
;   a = [10, 9, 1, 100, 25]
;   a.sort().join()            1,10,100,25,9     (by text)
;   a.sort(numeric).join("-")  1-9-10-25-100
;   a.push(7)                  6
;   a.indexOf(25)              3
;   a.slice(1, 3).join()       9,10
;   a.reduce(add)              152
;   h = new Array(1); h.unshift(1); h.push(3); h.join()
;                              1,3               (one separator around a hole)
;   a.map(add).join()          1,10,12,28,104,12 (element + index)
;   a.map(function (x) { return x + 1; }).join()
;                              2,10,11,26,101,8
; A function keeps its "prototype" in slot 0, the first instance variable, and
; an Array its elements in slot 1, whose name stays unused.
.instance prototype pad1
.code rm_code
    push.e 25
    conv.i.v
    push.e 100
    conv.i.v
    push.e 1
    conv.i.v
    push.e 9
    conv.i.v
    push.e 10
    conv.i.v
    call.i @@NewArray@@, 5
    pop.v.v local.a
    push.v local.a
    push.v local.a
    push.v -9.sort
    call.v 0
    push.v local.a
    push.v -9.join
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.s "-"
    conv.s.v
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    push.v local.a
    push.v local.a
    push.v -9.sort
    call.v 1
    push.v local.a
    push.v -9.join
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 7
    conv.i.v
    push.v local.a
    push.v local.a
    push.v -9.push
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 25
    conv.i.v
    push.v local.a
    push.v local.a
    push.v -9.indexOf
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 1
    conv.i.v
    push.v local.a
    push.v local.a
    push.v -9.slice
    call.v 2
    pop.v.v local.s
    push.v local.s
    push.v local.s
    push.v -9.join
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    push.v local.a
    push.v local.a
    push.v -9.reduce
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i @@GlobalScope@@, 0
    push.v -9.Array
    call.i @@new@@, 2
    pop.v.v local.h
    push.e 1
    conv.i.v
    push.v local.h
    push.v local.h
    push.v -9.unshift
    call.v 1
    popz.v
    push.e 3
    conv.i.v
    push.v local.h
    push.v local.h
    push.v -9.push
    call.v 1
    popz.v
    push.v local.h
    push.v local.h
    push.v -9.join
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    push.v local.a
    push.v local.a
    push.v -9.map
    call.v 1
    pop.v.v local.m
    push.v local.m
    push.v local.m
    push.v -9.join
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    push.v local.a
    push.v local.a
    push.v -9.map
    call.v 1
    pop.v.v local.m
    push.v local.m
    push.v local.m
    push.v -9.join
    call.v 0
    call.i show_debug_message, 1
    popz.v

.script numeric
    push.v self.argument0
    push.v self.argument1
    sub.v.v
    ret.v

.script add
    push.v self.argument0
    push.v self.argument1
    add.v.v
    ret.v

; Reads its argument by number, as a function called through its value does.
.script plus_one
.args 1
    push.v -13.#0
    push.e 1
    conv.i.v
    add.v.v
    ret.v
