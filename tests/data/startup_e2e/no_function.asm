; Calls a function that the runner does not have.
.code rm_first_code
    call.i no_such_function, 0
    popz.v
