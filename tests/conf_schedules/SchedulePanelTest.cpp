// schedule panel.
