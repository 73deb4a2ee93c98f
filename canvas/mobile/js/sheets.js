/* touch layout: sheets */
