/* touch layout: composer-sheet */
