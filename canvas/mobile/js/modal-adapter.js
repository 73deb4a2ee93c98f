/* touch layout: modal-adapter */
