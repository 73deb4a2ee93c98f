/* touch layout: settings-sheet */
