# The garage's backdrop stage: the menus read only its settings (light,
# ambient coefficients, effect map). It is the derby arena (its --base).
Kind = "arena"
